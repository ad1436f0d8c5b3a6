#pragma once

#include <QIcon>
#include <QWidget>

class QHBoxLayout;
class QSpacerItem;
class PeltoLabel;
class PeltoToolButton;

// The title bar of a session page: an optional back arrow and the page title
// at the left, styled by the "QLabel#pageHeaderLabel" block of the style sheet.
//
// GUI thread only.
class PeltoPageHeader : public QWidget
{
    Q_OBJECT

public:
    explicit PeltoPageHeader(QWidget *parent = nullptr);

    // Sets the title through the label's styled setter and fits the label to it.
    void setTitle(const QString &title);
    // Adds the back arrow before the title; its clicks emit signalBack().
    void addBackButton(const QIcon &icon);

    PeltoLabel *titleLabel() const { return title; }
    PeltoToolButton *backButton() const { return back; }

signals:
    void signalBack();

private:
    QHBoxLayout *outerLayout;
    QHBoxLayout *innerLayout;
    PeltoLabel *title;
    QSpacerItem *spacer;
    QHBoxLayout *backLayout;
    PeltoToolButton *back = nullptr;
};
