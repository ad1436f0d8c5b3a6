#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoAutoLogoutPage;

// The auto-logout page: how long the session may stay idle before the password is asked again.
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

private:
    Ui_PeltoAutoLogoutPage *ui;
};
