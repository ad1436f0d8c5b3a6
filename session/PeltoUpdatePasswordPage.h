#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoUpdatePasswordPage;

// The update-password page: the new password asked for when it must be entered anew.
// Built from the designer form PeltoUpdatePasswordPage in the page's content frame.
//
// GUI thread only.
class PeltoUpdatePasswordPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoUpdatePasswordPage(QWidget *parent = nullptr);
    ~PeltoUpdatePasswordPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoUpdatePasswordPage *form() const { return ui; }

private:
    Ui_PeltoUpdatePasswordPage *ui;
};
