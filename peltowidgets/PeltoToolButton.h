#pragma once

#include <QToolButton>

// A tool button that can take its look from the application style sheet.
// With the selector "QToolButton#editFriendButton" it shows the block
// "<objectName>#hover" while hovered and restores its previous look on leave,
// unless its owner installed another state look in between.
//
// GUI thread only.
class PeltoToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit PeltoToolButton(QWidget *parent = nullptr, const QString &selector = QString());

    void setStyleSelector(const QString &selector);
    void setSavedStyleSheet(const QString &styleSheet);
    QString styleSelector() const { return selector; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool hoverLooksOn() const;

    QString savedStyleSheet;
    QString selector;
    // The hover look is on, put there by enterEvent.
    bool hoverShown = false;
};
