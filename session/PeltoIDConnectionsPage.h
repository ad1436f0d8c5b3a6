#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoIDConnectionsPage;

// The ID connections page: phone numbers and e-mail addresses linked to the account.
// Built from the designer form PeltoIDConnectionsPage in the page's content frame.
//
// GUI thread only.
class PeltoIDConnectionsPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoIDConnectionsPage(QWidget *parent = nullptr);
    ~PeltoIDConnectionsPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoIDConnectionsPage *form() const { return ui; }

private:
    Ui_PeltoIDConnectionsPage *ui;
};
