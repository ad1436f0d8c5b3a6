#pragma once

#include "session/PeltoSessionPage.h"

class QSettings;
class Ui_PeltoFriendFinderPage;

// The friend-finder page: one switch per address book whose contacts are
// imported into the friends list. The page only shows the switches and
// reports clicks; the session screen sets them from the settings, picks the
// rows by the feature flags and marks a provider busy while it imports.
// Built from the designer form PeltoFriendFinderPage in the content frame.
//
// GUI thread only.
class PeltoFriendFinderPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoFriendFinderPage(QWidget *parent = nullptr);
    ~PeltoFriendFinderPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoFriendFinderPage *form() const { return ui; }

    // Set a switch without a click: no signal follows.
    void setGoogleChecked(bool checked);
    void setYahooChecked(bool checked);
    void setOutlookChecked(bool checked);

    void setGoogleRowVisible(bool visible);
    void setYahooRowVisible(bool visible);
    void setOutlookRowVisible(bool visible);
    void setAddressBookRowVisible(bool visible);

    // Idle: the switch is enabled and its label reads the include text;
    // otherwise disabled with the loading text.
    void setGoogleIdle(bool idle);
    void setYahooIdle(bool idle);
    void setOutlookIdle(bool idle);

    // The rows the main window's feature flags allow: Google with bit 0,
    // the address book with bit 7, Outlook with bit 0 or 1, Yahoo with bit 1.
    void showRowsFor(int featureFlags);
    // Sets the three switches from "google_contacts", "yahoo_contacts" and
    // "outlook_contacts"; returns whether any is on (friend finding wanted).
    bool loadSettings(QSettings *store);

signals:
    void signalGoogleContacts(bool checked);
    void signalYahooContacts(bool checked);
    void signalOutlookContacts(bool checked);
    void signalMacContacts(bool checked);
    void signalBack();

private:
    Ui_PeltoFriendFinderPage *ui;
};
