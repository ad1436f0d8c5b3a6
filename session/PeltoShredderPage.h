#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoShredderPage;

// The secure-shredder page: whether the background shredder runs and at
// which speed (0 slow, 3 medium, 6 fast, stored unchanged in the account),
// and a one-off full shred with progress and cancel. The page only asks by
// signal; the main window drives the shredder and the session screen feeds
// progress and the end of a full shred back.
// Built from the designer form PeltoShredderPage in the page's content frame.
//
// GUI thread only.
class PeltoShredderPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoShredderPage(QWidget *parent = nullptr);
    ~PeltoShredderPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoShredderPage *form() const { return ui; }

    // The account's stored state, shown by the next pageShown().
    void setShredderState(bool enabled, int speed);
    // Checks the radio button of the stored state.
    void pageShown() override;
    // Idle: the choices and "SHRED NOW" enabled, cancel and progress hidden.
    void resetShredControls();
    // Shows the percent, kept within 0..100.
    void setShredProgress(int percent);

signals:
    void signalBack();
    void startShredder();
    void stopShredder();
    void enableShredder(bool enabled);
    void shredderSpeedChanged(int speed);

private:
    void chooseSpeed(int speed);
    void startFullShred();
    void cancelFullShred();
    void setChoicesEnabled(bool enabled);

    Ui_PeltoShredderPage *ui;
    bool enabled = false;
    int speed = 0;
};
