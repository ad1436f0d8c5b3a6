#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoShredderPage;

// The secure-shredder page: automatic shredding speed and a manual run.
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

private:
    Ui_PeltoShredderPage *ui;
};
