#pragma once

// The imported-contact list and the provider result lists.
//
// Threads: `importedContacts` is read and changed in the GUI thread only. A
// provider's result list is filled in that provider's request thread and
// drained in the GUI thread only after the request has reported done, so no
// two threads touch it at once. The friend finder's copy of the identifiers
// (friendFinderContacts) is guarded and may be read from any thread.

#include "contacts/Contact.h"
#include "db/PeltoContactMan.h"

#include <QList>

// Every imported record while a user is logged in, sources mixed in the order
// they were appended. Owns its records.
extern QList<Contact *> importedContacts;

// Filled by the Google contacts request; owns its records until the import
// control moves them into importedContacts.
extern QList<Contact *> googleContactResults;
// Likewise for the Yahoo and the Outlook contacts requests.
extern QList<Contact *> yahooContactResults;
extern QList<Contact *> outlookContactResults;

// Records of `source` in importedContacts.
int countImportedContacts(int source);
// Deletes the records of `source`; the others keep their order.
void removeImportedContacts(int source);
// Deletes every record.
void clearImportedContacts();
// Runs when the address-book switch finds the list empty; nothing to do on
// this platform.
void onImportedContactsEmpty();
// Deletes every record of googleContactResults.
void clearGoogleContactResults();
// Likewise for the Yahoo and Outlook lists; each request empties its own when
// its fetch starts, so a failed import leaves nothing to be handed over twice.
void clearYahooContactResults();
void clearOutlookContactResults();

// Appends the records of `results` to importedContacts, front first, until
// the results are empty or a null entry is taken.
void moveContactResults(QList<Contact *> &results);

// The identifiers of importedContacts as the friend finder scans them
// (phone numbers in E.164 form). The copy is renewed by every change above.
QList<PeltoCore::PeltoContactIds> friendFinderContacts();
// Makes friendFinderContacts the friend finder's contact source.
void installFriendFinderContactSource();
