/*
 * Holds the imported contacts and the result list of each provider, and hands the friend finder a
 * separate copy of ids, names, addresses and numbers. Results are moved into importedContacts, and
 * the functions here that change that list renew the copy at their end. The mutex guards the copy
 * alone, not the lists of records.
 */
#include "contacts/PeltoImportedContacts.h"

#include "app/PeltoUtil.h"
#include "services/PeltoFriendFinderService.h"

#include <QMutex>
#include <QMutexLocker>

#include <phonenumbers/phonenumber.pb.h>

// Owns its records. A change made to it directly does not reach the friend finder until one of the
// functions below renews the copy.
QList<Contact *> importedContacts;
QList<Contact *> googleContactResults;
QList<Contact *> yahooContactResults;
QList<Contact *> outlookContactResults;

namespace {

QMutex snapshotGuard;
QList<PeltoCore::PeltoContactIds> snapshot;

// The friend finder runs in its own thread and must never see the records
// themselves, which the GUI thread deletes at will.
void renewSnapshot()
{
    QList<PeltoCore::PeltoContactIds> ids;
    ids.reserve(importedContacts.size());
    for (const Contact *contact : qAsConst(importedContacts)) {
        PeltoCore::PeltoContactIds entry;
        entry.id = contact->id;
        entry.name = contact->name;
        entry.emails = contact->emails;
        for (const auto *phone : contact->phones)
            entry.phones.append(PeltoUtil::formatPhoneE164(*phone));
        ids.append(entry);
    }
    // The new list is built before locking, so a reader waits only for the swap. The lock,
    // declared last, is released before the old list is destroyed.
    QMutexLocker lock(&snapshotGuard);
    snapshot.swap(ids);
}

} // namespace

int countImportedContacts(int source)
{
    int count = 0;
    for (const Contact *contact : qAsConst(importedContacts))
        count += contact->source == source ? 1 : 0;
    return count;
}

void removeImportedContacts(int source)
{
    for (auto it = importedContacts.begin(); it != importedContacts.end();) {
        if ((*it)->source == source) {
            delete *it;
            // erase() already gives the next position; advancing as well would skip a record.
            it = importedContacts.erase(it);
        } else {
            ++it;
        }
    }
    renewSnapshot();
}

void clearImportedContacts()
{
    qDeleteAll(importedContacts);
    importedContacts.clear();
    renewSnapshot();
}

void onImportedContactsEmpty()
{
}

void clearGoogleContactResults()
{
    qDeleteAll(googleContactResults);
    googleContactResults.clear();
}

void clearYahooContactResults()
{
    qDeleteAll(yahooContactResults);
    yahooContactResults.clear();
}

void clearOutlookContactResults()
{
    qDeleteAll(outlookContactResults);
    outlookContactResults.clear();
}

// Each record leaves its old list before it joins the new one, so clearing the results later
// cannot delete it.
void moveContactResults(QList<Contact *> &results)
{
    while (!results.isEmpty()) {
        Contact *contact = results.takeFirst();
        if (!contact)
            break;
        importedContacts.append(contact);
    }
    renewSnapshot();
}

QList<PeltoCore::PeltoContactIds> friendFinderContacts()
{
    // The lock covers the copying of the return value; a later swap leaves the caller's list
    // unchanged.
    QMutexLocker lock(&snapshotGuard);
    return snapshot;
}

void installFriendFinderContactSource()
{
    PeltoFriendFinderService::contactSource = &friendFinderContacts;
}
