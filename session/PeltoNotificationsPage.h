#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoNotificationsPage;

// The notifications page: tray notices and sounds for new messages and new contacts.
// Built from the designer form PeltoNotificationsPage in the page's content frame.
//
// GUI thread only.
class PeltoNotificationsPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoNotificationsPage(QWidget *parent = nullptr);
    ~PeltoNotificationsPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoNotificationsPage *form() const { return ui; }

private:
    Ui_PeltoNotificationsPage *ui;
};
