#pragma once

#include <QWidget>

class QFrame;
class QHBoxLayout;
class QSettings;
class QVBoxLayout;
class PeltoPageHeader;

// Base of the session screen's pages: a title bar (hdrFrame holding the
// PeltoPageHeader hdrWidget) above the content frame contentFrame, into which
// each page builds its own designer form. The session screen tells the page
// when it is shown or left through the virtual operations below.
//
// GUI thread only.
class PeltoSessionPage : public QWidget
{
    Q_OBJECT

public:
    explicit PeltoSessionPage(QWidget *parent = nullptr);
    ~PeltoSessionPage() override;

    // The main window's settings store; not owned. Null unless the session
    // screen hands it over.
    void setSettings(QSettings *store) { settings = store; }
    QSettings *settingsStore() const { return settings; }

    PeltoPageHeader *header() const;
    QFrame *content() const { return contentFrame; }

    // Called before the page becomes the current page of the content stack.
    virtual void pageShown() {}
    // Called after another widget replaced this page as the current one.
    virtual void pageLeft() {}
    // Clears what the user entered on the page.
    virtual void resetPage() {}

protected:
    QFrame *contentFrame;
    QSettings *settings = nullptr;

private:
    // The frame's widgets and layouts, each with its object name.
    struct Frame {
        QVBoxLayout *verticalLayout_3;
        QVBoxLayout *verticalLayout_2;
        QFrame *hdrFrame;
        QHBoxLayout *horizontalLayout;
        PeltoPageHeader *hdrWidget;
        QFrame *contentFrame;
    };
    Frame *frame;
};
