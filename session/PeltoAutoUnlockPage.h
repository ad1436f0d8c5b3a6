#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoAutoUnlockPage;

// The auto-unlock page: the switch that opens incoming messages of the active
// conversation by themselves. The box writes "autoUnlockMsgs" when clicked
// and is read back each time the page is shown; the message list reads the
// same key. Without a settings store the box changes only itself.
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

    // Sets the box from the settings (off when absent) without writing.
    void pageShown() override;

signals:
    void signalBack();

private:
    Ui_PeltoAutoUnlockPage *ui;
};
