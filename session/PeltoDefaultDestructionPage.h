#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoDefaultDestructionPage;

// The default-destruction page: the destruct time new outgoing messages get
// unless the user picks another. The slider runs over the destruct-time
// steps (3 seconds to 6 days); every move is reported in seconds and the
// session screen stores it as the account's default.
// Built from the designer form PeltoDefaultDestructionPage in the page's content frame.
//
// GUI thread only.
class PeltoDefaultDestructionPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoDefaultDestructionPage(QWidget *parent = nullptr);
    ~PeltoDefaultDestructionPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoDefaultDestructionPage *form() const { return ui; }

    // The account's default, shown in words by the next pageShown().
    void setDestructSeconds(int seconds);
    // Puts the slider on the largest step not above the seconds, silently.
    void setSliderSeconds(int seconds);
    // The step the slider is on.
    int selectedSeconds() const;
    // Forgets the account's default (at logout): the slider back on its
    // first step, silently, and no time in words.
    void clear();
    void pageShown() override;

signals:
    void signalBack();
    void signalDestructValueChanged(ulong seconds);

private:
    void onSliderMoved(int index);

    int seconds = 0;
    Ui_PeltoDefaultDestructionPage *ui;
};
