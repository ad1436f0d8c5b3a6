#pragma once

#include "session/PeltoSessionPage.h"

class QCheckBox;
class Ui_PeltoNotificationsPage;

// The notifications page: tray notices and sounds for new messages and new
// contacts. Each box writes its settings key the moment it is clicked and is
// read back each time the page is shown; the main window reads the same keys
// when it notifies. Without a settings store the boxes change only themselves.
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

    // Sets every box from the settings (defaults for absent keys) without a
    // click, so nothing is written.
    void pageShown() override;

signals:
    void signalBack();

private:
    // Writes the keys, in order, with the box's new state.
    void bindBox(QCheckBox *box, const QStringList &keys);

    Ui_PeltoNotificationsPage *ui;
};
