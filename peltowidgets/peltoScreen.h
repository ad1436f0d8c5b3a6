#pragma once

#include <QMainWindow>
#include <QPointer>

// Base of the screens the main window shows (login and session). A message
// box over a screen sets messageBoxOpen, and the screen darkens itself under
// the box until the box is done; moving the screen tells the box to follow.
//
// GUI thread only.
class peltoScreen : public QMainWindow
{
    Q_OBJECT

public:
    explicit peltoScreen(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~peltoScreen() override;

    bool messageBoxOpen() const { return boxOpen; }
    // The overlay follows at the next paint.
    void setMessageBoxOpen(bool open);

    // Closes the screen's own pop-ups (such as an attachment viewer); a
    // message box calls it when every box is closed.
    virtual void closePopups();
    // Opens out a screen that can collapse, so that a box over it has room;
    // nothing for screens that cannot.
    virtual void expand();

signals:
    void windowMoved(QMainWindow *screen);

protected:
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool boxOpen = false;
    QPointer<QWidget> overlay;
};
