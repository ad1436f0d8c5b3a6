#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoAutoUnlockPage;

// The auto-unlock page: the switch that opens incoming messages of the active conversation by themselves.
// Built from the designer form PeltoAutoUnlockPage in the page's content frame.
//
// GUI thread only.
class PeltoAutoUnlockPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoAutoUnlockPage(QWidget *parent = nullptr);
    ~PeltoAutoUnlockPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoAutoUnlockPage *form() const { return ui; }

private:
    Ui_PeltoAutoUnlockPage *ui;
};
