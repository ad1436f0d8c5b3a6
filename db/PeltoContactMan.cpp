/*
 * Decides when the contact backup is fetched or uploaded, builds the core's request texts and
 * turns replies into cached users. The requests themselves come from installed maker functions,
 * and their completions return to the Done slots, which release them. An upload notes the change
 * count, sends the visible contacts as version bVersion + 1, and ends in backupUploaded, which
 * compares the counts again to see whether a later change still waits. A fetched backup passes
 * through processBackupResult and applyBackup, which saves its users, hides the others and takes
 * over its version.
 */
#include "db/PeltoContactMan.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlQuery>

#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"

namespace PeltoCore {

namespace {

// Guards requestMakers, which is replaced as a whole and read by copy. A maker may block its
// caller, so it is called on the copy, after this lock is released.
QMutex makerGuard;
PeltoContactMan::RequestMakers requestMakers;

void saveAccount(PeltoAccount *account)
{
    // save() may skip an object that is not marked as modified, so the mark comes first.
    account->modified = true;
    account->save();
}

// Every cached user, in key order, each held: a pause or a close may empty
// the cache meanwhile, and the users it lets go of stay until dropped here.
QList<PeltoUser *> holdCachedUsers()
{
    QList<PeltoUser *> users;
    userCache.semaphore.acquire();
    for (PeltoDBObject *object : qAsConst(userCache.items)) {
        // The hold is taken while the semaphore keeps the entry in the cache; after the release
        // the user could already be gone.
        object->hold();
        users.append(static_cast<PeltoUser *>(object));
    }
    userCache.semaphore.release();
    return users;
}

void dropUsers(const QList<PeltoUser *> &users)
{
    for (PeltoUser *user : users)
        PeltoDBObject::drop(user);
}

} // namespace

void PeltoContactMan::setRequestMakers(const RequestMakers &makers)
{
    QMutexLocker lock(&makerGuard);
    requestMakers = makers;
}

PeltoContactMan::RequestMakers PeltoContactMan::makers()
{
    QMutexLocker lock(&makerGuard);
    return requestMakers;
}

// The loading below still runs in the constructing thread; moving the object changes only where
// its queued slots run.
PeltoContactMan::PeltoContactMan(PeltoAccount *account) : sessionAccount(account)
{
    thread.setObjectName(QStringLiteral("PeltoContactMan"));
    thread.start(QThread::InheritPriority);
    moveToThread(&thread);
    QSqlQuery q = execQuery(QStringLiteral("SELECT userIDHash FROM Pelto_User"));
    QStringList hashes;
    while (q.next())
        hashes.append(q.value(0).toString());
    q.finish();
    // Loading a user runs queries of its own, so the hashes are collected and the query finished
    // first.
    for (const QString &hash : qAsConst(hashes))
        PeltoUser::findByUserIdHash(hash);
    friendFinderEnabled = account && account->isFriendFinderEnabled;
}

PeltoContactMan::~PeltoContactMan()
{
    // The finder is told to stop before the thread ends, and the wait is needed because a QThread
    // must not be destroyed while it runs.
    stopFriendFinder();
    thread.quit();
    thread.wait();
}

// ---- starting requests ---------------------------------------------------------------

void PeltoContactMan::sendBackup()
{
    const RequestMakers m = makers();
    // While busy is set the call does nothing and queues nothing; a waiting change stays marked in
    // needsBackup.
    if (!busy && m.toBackup)
        m.toBackup(this);
}

void PeltoContactMan::getBackup()
{
    const RequestMakers m = makers();
    if (!busy && m.fromBackup)
        m.fromBackup(this);
}

void PeltoContactMan::syncBackup(qint32 serverVersion)
{
    if (!sessionAccount)
        return;
    // With bVersion 5, a server version of 7 fetches, and 5 or 3 uploads if needsBackup is set.
    // Fetching comes first: an upload is not tried in the same call.
    if (serverVersion == -1 || serverVersion > sessionAccount->bVersion)
        getBackup();
    else if (sessionAccount->needsBackup)
        sendBackup();
}

void PeltoContactMan::flushBackup()
{
    if (sessionAccount && sessionAccount->needsBackup)
        sendBackup();
}

void PeltoContactMan::startFriendFinder()
{
    QMutexLocker lock(&finderLock);
    const RequestMakers m = makers();
    // All three checks and the storing of the finder happen under finderLock, so at most one start
    // passes while no finder is running, and a stop either comes before the check or finds the
    // stored finder.
    if (!friendFinderEnabled || runningFinder.load() || !m.friendFinder)
        return;
    // Counted before it can finish; a finder that could not start is not.
    ++findersAlive;
    PeltoService *finder = m.friendFinder(this);
    if (!finder)
        --findersAlive;
    runningFinder = finder;
}

void PeltoContactMan::stopFriendFinder()
{
    QMutexLocker lock(&finderLock);
    // Cleared under the same lock as the exchange, so a start that was waiting for the lock sees
    // it and gives up.
    friendFinderEnabled = false;
    PeltoService *finder = runningFinder.exchange(nullptr);
    const RequestMakers m = makers();
    if (finder && m.stopFinder)
        m.stopFinder(finder);
}

// The request is released last: the session close waits for it, and then
// closes the database that the account is saved to here.
void PeltoContactMan::getBackupDone(PeltoService *s)
{
    if (sessionAccount) {
        // Saved before the request is released at the end, because the account's database may be
        // closed after that.
        sessionAccount->wasSynced = false;
        saveAccount(sessionAccount);
    }
    if (friendFinderEnabled)
        startFriendFinder();
    const RequestMakers m = makers();
    if (m.release && s)
        m.release(s);
}

void PeltoContactMan::sendBackupDone(PeltoService *s)
{
    // The exchange makes one noted follow-up cause one upload. needsBackup is checked too, as
    // another upload may have covered the change.
    if (followUpWanted.exchange(false) && sessionAccount && sessionAccount->needsBackup)
        sendBackup();
    const RequestMakers m = makers();
    if (m.release && s)
        m.release(s);
}

void PeltoContactMan::friendFinderDone(PeltoService *s)
{
    const RequestMakers m = makers();
    PeltoService *expected = s;
    // Clears the pointer only if it still names this finder: a stop has already set it to null,
    // and a newer finder must not be lost.
    runningFinder.compare_exchange_strong(expected, nullptr);
    if (m.release && s)
        m.release(s);
    // Counted down last, so a count of zero means that the finders have also been released.
    --findersAlive;
}

// ---- the backup ------------------------------------------------------------------------

QString PeltoContactMan::backupRequest(int *status)
{
    int32_t st = 1;
    const QString text = stringFromCFString(activeSessionGetBackupString(activeSessionHandle(), &st), true);
    noteStatus(st);
    *status = st;
    return text;
}

QList<PeltoUser *> PeltoContactMan::backupContacts()
{
    QList<PeltoUser *> users;
    for (PeltoUser *user : holdCachedUsers()) {
        if (!user->isHidden) {
            // Called before idKind is read, so that the check sees the kind as it stands after the
            // ID has been asked for.
            user->userId();
            if (user->idKind == 0) {
                users.append(user);
                // A chosen user keeps its hold, which passes to the caller; the others are dropped
                // at the end of the round.
                continue;
            }
        }
        PeltoDBObject::drop(user);
    }
    return users;
}

QByteArray PeltoContactMan::backupUploadData()
{
    // Changes noted from here on are not in this upload.
    uploadedCount = changeCount.load();
    // One above the version held: 5 gives 6, and without an account the first version is 1.
    const qint32 version = sessionAccount ? sessionAccount->bVersion + 1 : 1;
    const QList<PeltoUser *> contacts = backupContacts();
    CFMutableArrayRef users = PeltoUser::toUserStorageArray(contacts, false, true);
    // The holds last until the storage array is built from the users, and end right after it.
    dropUsers(contacts);
    CFNumberRef versionCF = cfNumberFromLong(version);
    PeltoBackup *backup = activeSessionCreateBackup(activeSessionHandle(), users, versionCF);
    releaseCFValues({versionCF});
    if (users)
        PeltoUserStorageFreeArray(users);
    CFDataRef data = backup ? activeSessionGetBackupUploadData(activeSessionHandle(), backup) : nullptr;
    if (backup)
        freePeltoBackup(&backup);
    return byteArrayFromCFData(data, true);
}

QString PeltoContactMan::setBackupRequest(const QByteArray &data)
{
    // The same sum as in backupUploadData, so text and data carry the same version as long as
    // bVersion does not change between the two calls.
    const qint32 version = sessionAccount ? sessionAccount->bVersion + 1 : 1;
    CFDataRef dataCF = cfDataFromByteArray(data);
    CFNumberRef versionCF = cfNumberFromLong(version);
    CFStringRef text = activeSessionSetBackupString(activeSessionHandle(), dataCF, versionCF);
    releaseCFValues({dataCF, versionCF});
    return stringFromCFString(text, true);
}

PeltoBackupResult *PeltoContactMan::processBackupResult(const QByteArray &reply, int *status)
{
    CFDataRef data = cfDataFromByteArray(reply);
    int32_t err = 0, second = 1;
    PeltoBackup *backup = peltoProcessBackupResult(activeSessionHandle(), data, &err, &second);
    releaseCFValues({data});
    noteStatus(second);
    *status = err;
    if (!backup)
        return nullptr;
    auto *result = new PeltoBackupResult;
    // Users and version are read before the backup is freed, since both live in it. The result
    // belongs to the caller; its users stay with the cache.
    result->users = PeltoUser::fromStorageArray(backup->users, true, false);
    result->version = qint32(cfNumberToLong(backup->version, false));
    freePeltoBackup(&backup);
    return result;
}

bool PeltoContactMan::applyBackup(PeltoBackupResult *result)
{
    if (!result || !sessionAccount)
        return false;
    // With bVersion 5, versions 1 to 5 are refused and 6 is applied. Version 0 passes this check
    // whatever bVersion is, and is then stored as the new version.
    if (result->version > 0 && result->version <= sessionAccount->bVersion)
        return false;
    for (PeltoUser *user : qAsConst(result->users)) {
        user->modified = true;
        user->save();
        emit userCache.changedItem(user);
    }
    hideUsersMissingFromBackup(result->users);
    sessionAccount->bVersion = result->version;
    saveAccount(sessionAccount);
    return true;
}

void PeltoContactMan::hideUsersMissingFromBackup(const QList<PeltoUser *> &kept)
{
    QSet<PeltoUser *> keep(kept.begin(), kept.end());
    // The account's own user is kept visible even if the backup does not list it.
    keep.insert(PeltoUser::selfUser());
    const QList<PeltoUser *> cached = holdCachedUsers();
    for (PeltoUser *user : cached) {
        if (!keep.contains(user) && !user->isHidden)
            user->setHiddenLocal(true);
    }
    dropUsers(cached);
}

void PeltoContactMan::backupUploaded(bool succeeded)
{
    if (!succeeded || !sessionAccount)
        return;
    // A change made while the upload ran stays pending for the next one.
    if (changeCount.load() == uploadedCount.load())
        sessionAccount->needsBackup = false;
    else
        followUpWanted = true;
    saveAccount(sessionAccount);
}

// ---- contact look-ups ---------------------------------------------------------------

PeltoContactBookEntry *PeltoContactMan::contactBookEntry(const PeltoContactIds &contact)
{
    CFMutableArrayRef emails = PeltoUtil::toCFStringArray(contact.emails);
    CFMutableArrayRef phones = PeltoUtil::toCFStringArray(contact.phones);
    CFStringRef name = cfStringFromString(contact.name);
    CFStringRef id = cfStringFromString(contact.id);
    PeltoContactBookEntry *entry = nullptr;
    initContactBookEntry(&entry, emails, phones, name, id);
    releaseCFArrayAndValues(emails);
    releaseCFArrayAndValues(phones);
    releaseCFValues({name, id});
    return entry;
}

QString PeltoContactMan::contactQueryRequest(const PeltoContactIds &contact, const QString &text, int *status)
{
    PeltoContactBookEntry *entry = contactBookEntry(contact);
    CFStringRef textCF = cfStringFromString(text);
    int32_t st = 1;
    CFStringRef request = activeSessionContactQueryString(activeSessionHandle(), entry, textCF, &st);
    releaseCFValues({textCF});
    if (entry)
        freeContactBookEntry(&entry);
    *status = st;
    noteStatus(st);
    return peltoIsError(st) ? QString() : stringFromCFString(request, true);
}

QString PeltoContactMan::contactScanRequest(const QList<PeltoContactIds> &contacts, const QString &text, int *status)
{
    // With null callbacks the array neither retains nor releases its entries; they live until
    // freeContactBookEntryArray ends them together with the array. A contact for which no entry
    // was made is left out.
    CFMutableArrayRef entries = CFArrayCreateMutable(kCFAllocatorDefault, contacts.size(), nullptr);
    for (const PeltoContactIds &contact : contacts)
        if (PeltoContactBookEntry *entry = contactBookEntry(contact))
            CFArrayAppendValue(entries, entry);
    CFStringRef textCF = cfStringFromString(text);
    int32_t st = 1;
    CFStringRef request = activeSessionContactScanString(activeSessionHandle(), entries, textCF, &st);
    releaseCFValues({textCF});
    freeContactBookEntryArray(entries);
    *status = st;
    noteStatus(st);
    return peltoIsError(st) ? QString() : stringFromCFString(request, true);
}

PeltoContactQueryResult *PeltoContactMan::processContactQueryResult(const QByteArray &reply, const QString &text,
                                                                    bool stamp)
{
    CFDataRef data = cfDataFromByteArray(reply);
    CFStringRef textCF = cfStringFromString(text);
    int32_t err = 0, second = 1;
    CFMutableArrayRef storages = peltoContactQueryProcessResult(activeSessionHandle(), data, textCF, &err, &second);
    releaseCFValues({data, textCF});
    noteStatus(second);
    auto *result = new PeltoContactQueryResult;
    result->users = PeltoUser::fromStorageArray(storages, false, stamp);
    if (storages)
        PeltoUserStorageFreeArray(storages);
    result->status = err;
    // Only a result with status 0 is written to the rows. The returned object exists in either
    // case, so callers check its status and not for null.
    if (err == 0) {
        for (PeltoUser *user : qAsConst(result->users)) {
            // An alias equal to the user name tells nothing more, so it is dropped before the user
            // is saved.
            if (user->displayName() == user->userName())
                user->forgetAliasText();
            user->userId();
            user->modified = true;
            user->save();
        }
    }
    return result;
}

} // namespace PeltoCore
