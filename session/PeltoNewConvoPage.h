#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoNewConvoPage;

// The new-conversation page: the conversation name, the recipient chips and the friends to pick from.
// Built from the designer form PeltoNewConvoPage in the page's content frame.
//
// GUI thread only.
class PeltoNewConvoPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoNewConvoPage(QWidget *parent = nullptr);
    ~PeltoNewConvoPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoNewConvoPage *form() const { return ui; }
    // Adds a controls widget to newConvoControls and shows title in the
    // page header; makes the widget current when asked. Returns its index.
    int addControls(const QString &title, QWidget *controls, bool makeCurrent);

private:
    Ui_PeltoNewConvoPage *ui;
};
