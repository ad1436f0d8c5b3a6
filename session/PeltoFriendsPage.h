#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoFriendsPage;

// The friends page: adding a friend and the friends list.
// Built from the designer form PeltoFriendsPage in the page's content frame.
//
// GUI thread only.
class PeltoFriendsPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoFriendsPage(QWidget *parent = nullptr);
    ~PeltoFriendsPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoFriendsPage *form() const { return ui; }

private:
    Ui_PeltoFriendsPage *ui;
};
