#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoDefaultDestructionPage;

// The default-destruction page: the destruct time given to outgoing messages.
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

private:
    Ui_PeltoDefaultDestructionPage *ui;
};
