#pragma once

#include "session/PeltoSessionPage.h"

class Ui_peltoChangePasswordPage;

// The change-password page: current, new and repeated password with the strength meter.
// Built from the designer form peltoChangePasswordPage in the page's content frame.
//
// GUI thread only.
class PeltoChangePasswordPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoChangePasswordPage(QWidget *parent = nullptr);
    ~PeltoChangePasswordPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_peltoChangePasswordPage *form() const { return ui; }

private:
    Ui_peltoChangePasswordPage *ui;
};
