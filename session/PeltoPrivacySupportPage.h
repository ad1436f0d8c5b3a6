#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoPrivacySupportPage;

// The privacy and support page: the web pages, the support address and the program version.
// Built from the designer form PeltoPrivacySupportPage in the page's content frame.
//
// GUI thread only.
class PeltoPrivacySupportPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoPrivacySupportPage(QWidget *parent = nullptr);
    ~PeltoPrivacySupportPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoPrivacySupportPage *form() const { return ui; }

private:
    Ui_PeltoPrivacySupportPage *ui;
};
