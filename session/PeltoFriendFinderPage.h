#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoFriendFinderPage;

// The friend-finder page: the address books searched for friends on Pelto.
// Built from the designer form PeltoFriendFinderPage in the page's content frame.
//
// GUI thread only.
class PeltoFriendFinderPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoFriendFinderPage(QWidget *parent = nullptr);
    ~PeltoFriendFinderPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoFriendFinderPage *form() const { return ui; }

private:
    Ui_PeltoFriendFinderPage *ui;
};
