#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoEditFriendPage;

// The edit-friend page: one friend's picture, nickname, ID, actions and key verification.
// Built from the designer form PeltoEditFriendPage in the page's content frame.
//
// GUI thread only.
class PeltoEditFriendPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoEditFriendPage(QWidget *parent = nullptr);
    ~PeltoEditFriendPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoEditFriendPage *form() const { return ui; }

private:
    Ui_PeltoEditFriendPage *ui;
};
