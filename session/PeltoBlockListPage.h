#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoBlockListPage;

// The block list page: the blocked (or allowed) users and the switch between the two lists.
// Built from the designer form PeltoBlockListPage in the page's content frame.
//
// GUI thread only.
class PeltoBlockListPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoBlockListPage(QWidget *parent = nullptr);
    ~PeltoBlockListPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoBlockListPage *form() const { return ui; }

private:
    Ui_PeltoBlockListPage *ui;
};
