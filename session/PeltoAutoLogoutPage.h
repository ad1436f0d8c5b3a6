#pragma once

#include "session/PeltoSessionPage.h"

class QRadioButton;
class Ui_PeltoAutoLogoutPage;

// The auto-logout page: after how many seconds of inactivity the user is
// logged out (0 never, 60, 300, 3600 or 86400). A choice is written to
// "autologoff" at once and announced with the previous value; the session
// screen applies it or, for "never" without the right password, puts the
// previous choice back through setAutoLogoutTime().
// Built from the designer form PeltoAutoLogoutPage in the page's content frame.
//
// GUI thread only.
class PeltoAutoLogoutPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoAutoLogoutPage(QWidget *parent = nullptr);
    ~PeltoAutoLogoutPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoAutoLogoutPage *form() const { return ui; }

    // A choice of the user; nothing when it is the current one. "Never" (0)
    // keeps the previous interval as the current one until it is confirmed.
    void chooseInterval(int seconds);
    // -1 until the page is first set.
    int currentInterval() const { return interval; }
    // With auto-login on the page shows and stores "never"; otherwise the
    // stored "autologoff".
    void pageShown() override;

public slots:
    // Confirms or undoes a choice: checks its button ("never" for any other
    // value) and stores it, without a signal.
    void setAutoLogoutTime(int seconds);

signals:
    void signalBack();
    void autoLogoutTimeChanged(int newVal, int oldVal);

private:
    QRadioButton *buttonFor(int seconds) const;

    Ui_PeltoAutoLogoutPage *ui;
    int interval = -1;
};
