#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoAccountPage;

// The account page: the change-password row, the active devices and account termination.
// Built from the designer form PeltoAccountPage in the page's content frame.
//
// GUI thread only.
class PeltoAccountPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoAccountPage(QWidget *parent = nullptr);
    ~PeltoAccountPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoAccountPage *form() const { return ui; }

private:
    Ui_PeltoAccountPage *ui;
};
