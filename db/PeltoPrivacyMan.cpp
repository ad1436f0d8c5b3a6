/*
 * Keeps the account's privacy list in step between the core session, the stored row and the flags
 * on the users. Building a request only asks the core for its text; the matching process method
 * feeds the server's reply to the core and takes over what the core then holds. A full list ends
 * in setList, which swaps the members, re-marks the users and saves. The constructor loads the row
 * before importing the list into the session, because the import needs the id, mode and time. Full
 * fetches are started through doListUpdate on the manager's own thread, using callbacks installed
 * by setRequestMaker.
 */
#include "db/PeltoPrivacyMan.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>

#include <memory>

#include "app/PeltoCoreBridge.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoSchema.h"
#include "db/PeltoUser.h"

namespace PeltoCore {

namespace P = PeltoSchema::PrivacyMan;

namespace {

// Guards both callbacks below. They are copied out under it and called after it is released, as a
// maker may block for long.
QMutex makerGuard;
PeltoPrivacyMan::GetlistMaker getlistMaker;
PeltoPrivacyMan::RequestRelease requestRelease;

// The identifier the core keeps for a stored user, through its storage and
// internal records; status -1 without user, -2 without storage, -19 when the
// storage does not convert.
CFStringRef userIdentifier(PeltoUser *user, int *status)
{
    // On success the status is left as the caller set it; only the failures write to it.
    if (!user) {
        *status = -1;
        return nullptr;
    }
    PeltoUserStorage *storage = PeltoUser::toUserStorage(user);
    if (!storage) {
        *status = -2;
        return nullptr;
    }
    PeltoUserInternal *internal = convertStorageToInternal(storage);
    CFStringRef identifier = nullptr;
    if (!internal || !internal->identifier) {
        *status = -19;
    } else {
        identifier = internal->identifier;
        // The identifier belongs to the internal record, so it is retained before that record is
        // freed. The caller owns this reference and releases it.
        CFRetain(identifier);
    }
    if (internal)
        PeltoUserInternalFree(&internal);
    PeltoUserStorageFree(&storage);
    return identifier;
}

// A copy sharing no data with the held list: a list decides whether to copy
// before a change by a count it reads without ordering, so a reader's shared
// copy going away while the list changes would race with that change.
QList<PeltoUser *> unshared(const QList<PeltoUser *> &list)
{
    // Building from iterators makes a new list with its own storage, where plain assignment would
    // share it. Only the pointers are copied, not the users.
    return QList<PeltoUser *>(list.cbegin(), list.cend());
}

void markUser(PeltoUser *user, bool onList)
{
    // The value before the mark: a save under way on another thread clears
    // the mark before it reads the values.
    user->onPrivacyList = onList;
    user->modified = true;
    emit userCache.changedItem(user);
    user->save();
}

} // namespace

void PeltoPrivacyMan::setRequestMaker(GetlistMaker maker, RequestRelease release)
{
    QMutexLocker lock(&makerGuard);
    getlistMaker = std::move(maker);
    requestRelease = std::move(release);
}

PeltoPrivacyMan::PeltoPrivacyMan(PeltoAccount *account)
{
    thread.setObjectName(QStringLiteral("PeltoPrivacyMan"));
    thread.start(QThread::InheritPriority);
    // Moved before the connection is used, so a doListUpdate emitted from another thread is queued
    // to the manager's thread and the emitter does not wait for the fetch to be built.
    moveToThread(&thread);
    connect(this, &PeltoPrivacyMan::doListUpdate, this, &PeltoPrivacyMan::runUpdateService);
    if (account)
        id = account->id;
    // Still runs in the constructing thread, as does the import: moving the object changes where
    // queued slots run, not direct calls.
    loadStoredRow();
    importIntoSession();
}

PeltoPrivacyMan::~PeltoPrivacyMan()
{
    // The thread ends first: a fetch it is starting is then pending here.
    thread.quit();
    thread.wait();
    // Called directly from the closing thread. That is possible only because the wait above has
    // ended the one thread that otherwise uses pendingRequest.
    if (pendingRequest)
        privacyDone(pendingRequest);
}

void PeltoPrivacyMan::loadStoredRow()
{
    loadRow(&PeltoPrivacyMan::tableModel, [this](const QSqlRecord &r) {
        const qint32 stored = qint32(r.value(P::lastUpdate).toLongLong());
        // A stored 0, as resetList leaves it, is read back as 1; other times are kept.
        lastUpdate = stored == 0 ? 1 : stored;
        type = r.value(P::type).toInt();
    });
}

QSqlRelationalTableModel *PeltoPrivacyMan::tableModel()
{
    return makeTableModel(PeltoSchema::privacyManTable);
}

QSqlRecord PeltoPrivacyMan::newRecord()
{
    QSqlRecord r;
    appendField(r, PeltoSchema::idColumn, QVariant::Int);
    appendField(r, P::type, QVariant::Int);
    appendField(r, P::lastUpdate, QVariant::LongLong);
    appendField(r, P::account, QVariant::Int);
    appendPluginFields(r);
    return r;
}

bool PeltoPrivacyMan::save()
{
    // The manager takes the account's id before its row exists; the first
    // save then inserts the row.
    if (id != -1 && !deleted) {
        // With id 1 and no such row the count is 0, so id becomes -1 and saveRow takes the insert
        // path. Once the row exists the count is 1 and the id stays, which makes it an update.
        QSqlQuery q = execQuery(QStringLiteral("SELECT COUNT(*) FROM Pelto_PrivacyMan WHERE _id=?"), {id});
        const bool present = q.next() && q.value(0).toInt() == 1;
        q.finish();
        if (!present)
            id = -1;
    }
    return saveRow(&PeltoPrivacyMan::tableModel, &PeltoPrivacyMan::newRecord, [this](QSqlRecord &r) {
        r.setValue(P::type, type.load());
        r.setValue(P::lastUpdate, qlonglong(lastUpdate.load()));
        r.setValue(P::account, 1);
    });
}

// ---- request texts ----------------------------------------------------------------------

QString PeltoPrivacyMan::userRequest(PeltoUser *user, bool block, int *status)
{
    // On failure the status already holds -1, -2 or -19 from userIdentifier, and the core is not
    // asked.
    CFStringRef identifier = userIdentifier(user, status);
    if (!identifier)
        return QString();
    int32_t st = 1;
    // The third argument is 1 for an identifier taken from a stored user's record and 0 in
    // userIdRequest, where the caller supplies the ID as text.
    CFStringRef text = block ? activeSessionBlockUserString(activeSessionHandle(), identifier, 1, &st)
                             : activeSessionUnblockUserString(activeSessionHandle(), identifier, 1, &st);
    CFRelease(identifier);
    *status = st;
    // The core's text is converted before the status is judged, so it is handled the same way
    // whether or not the call failed.
    const QString request = stringFromCFString(text, true);
    return peltoIsError(st) ? QString() : request;
}

QString PeltoPrivacyMan::userIdRequest(const QString &userId, bool block, int *status)
{
    CFStringRef idCF = cfStringFromString(userId);
    int32_t st = 1;
    CFStringRef text = block ? activeSessionBlockUserString(activeSessionHandle(), idCF, 0, &st)
                             : activeSessionUnblockUserString(activeSessionHandle(), idCF, 0, &st);
    releaseCFValues({idCF});
    *status = st;
    const QString request = stringFromCFString(text, true);
    return peltoIsError(st) ? QString() : request;
}

QString PeltoPrivacyMan::blockUserRequest(PeltoUser *user, int *status) { return userRequest(user, true, status); }
QString PeltoPrivacyMan::unblockUserRequest(PeltoUser *user, int *status) { return userRequest(user, false, status); }
QString PeltoPrivacyMan::blockUserIdRequest(const QString &userId, int *status)
{
    return userIdRequest(userId, true, status);
}
QString PeltoPrivacyMan::unblockUserIdRequest(const QString &userId, int *status)
{
    return userIdRequest(userId, false, status);
}

QString PeltoPrivacyMan::updateListRequest(int *status)
{
    int32_t st = 1;
    const QString text = stringFromCFString(activeSessionUpdatePListString(activeSessionHandle(), &st), true);
    *status = st;
    return peltoIsError(st) ? QString() : text;
}

QString PeltoPrivacyMan::switchModeRequest(int mode, int *status)
{
    int32_t st = 1;
    const QString text = stringFromCFString(activeSessionSwitchPModeString(activeSessionHandle(), mode, &st), true);
    *status = st;
    return peltoIsError(st) ? QString() : text;
}

void PeltoPrivacyMan::resetTimestamp()
{
    activeSessionResetPrivacyTimestamp(activeSessionHandle());
}

// ---- results ------------------------------------------------------------------------------

int PeltoPrivacyMan::processAddRemoveResult(const QByteArray &reply, bool add, PeltoUser *user, int *status)
{
    CFDataRef data = cfDataFromByteArray(reply);
    // Without a user the core gets a null storage. Neither the held members nor the user's flag
    // change here; those go through addMember, removeMember or setList.
    PeltoUserStorage *storage = user ? PeltoUser::toUserStorage(user) : nullptr;
    int32_t st = 1;
    const int32_t result =
        peltoPrivacyProcessAddRemoveUser(activeSessionHandle(), data, storage, add ? 1 : 0, &st);
    releaseCFValues({data});
    if (storage)
        PeltoUserStorageFree(&storage);
    *status = st;
    return result;
}

int PeltoPrivacyMan::processModeResult(const QByteArray &reply, int *status)
{
    CFDataRef data = cfDataFromByteArray(reply);
    int32_t st = 1;
    const int32_t result = peltoGetPrivacyFuncStatus(activeSessionHandle(), data, &st);
    releaseCFValues({data});
    // Only an accepted change moves the list time. The time is read back from the core's context,
    // which the call above has just brought up to date with the reply.
    if (result == 0 && !peltoIsError(st)) {
        PeltoActiveContext *context = activeSessionGetActiveContext(activeSessionHandle(), &st);
        if (peltoIsError(st) || !context) {
            *status = st;
            return -2;
        }
        lastUpdate = cfNumberToLong(context->privacy.time, false);
        modified = true;
        save();
    }
    *status = st;
    return result;
}

int PeltoPrivacyMan::processListResult(const QByteArray &reply, int *status)
{
    CFDataRef data = cfDataFromByteArray(reply);
    int32_t st = 1;
    const int32_t result = peltoParsePrivacyList(activeSessionHandle(), data, &st);
    releaseCFValues({data});
    // A reply that fails to parse, or carries a nonzero result, leaves the held list, the flags
    // and the row as they were.
    if (peltoIsError(st) || result != 0) {
        *status = st;
        return result;
    }
    PeltoActiveContext *context = activeSessionGetActiveContext(activeSessionHandle(), &st);
    if (peltoIsError(st) || !context) {
        *status = st;
        return -2;
    }
    QList<PeltoUser *> listed;
    const CFArrayRef entries = context->privacy.entries;
    // A null array runs no rounds, so a reply without entries gives an empty list and setList then
    // unmarks the former members.
    for (CFIndex i = 0; entries && i < CFArrayGetCount(entries); ++i) {
        auto *entry = static_cast<PeltoPrivacyEntry *>(const_cast<void *>(CFArrayGetValueAtIndex(entries, i)));
        PeltoUserStorage *storage = initPeltoUserStorageUserAlias(entry, nullptr, nullptr, nullptr, nullptr, context);
        if (!storage)
            continue;
        // Entries that yield no storage or no user are left out. The storage is freed either way,
        // as the user is used after it is gone.
        if (PeltoUser *user = PeltoUser::fromStorage(storage))
            listed.append(user);
        PeltoUserStorageFree(&storage);
    }
    setList(listed, cfNumberToInt(context->privacy.mode, false), cfNumberToLong(context->privacy.time, false));
    *status = st;
    return result;
}

// ---- the list -------------------------------------------------------------------------

void PeltoPrivacyMan::setList(const QList<PeltoUser *> &users, int mode, qint64 time)
{
    QList<PeltoUser *> fresh;
    for (PeltoUser *user : users) {
        // Repeated users are held once: given B, C, B the members become B, C.
        if (!fresh.contains(user))
            fresh.append(user);
    }
    QList<PeltoUser *> old;
    {
        // Only the swap happens under the guard. Marking saves users and emits signals, and a
        // receiver that called users() would block on a guard still held here.
        QMutexLocker lock(&membersGuard);
        old.swap(members);
        members = unshared(fresh);
    }
    // Former members are unmarked before the new ones are marked. With A, B held and B, C
    // arriving, B goes false and then true; the other order would leave B unmarked while on the
    // list.
    for (PeltoUser *user : qAsConst(old))
        markUser(user, false);
    for (PeltoUser *user : users)
        markUser(user, true);
    lastUpdate = time;
    type = mode;
    modified = true;
    save();
}

void PeltoPrivacyMan::resetList()
{
    lastUpdate = 0;
    QList<PeltoUser *> old;
    {
        QMutexLocker lock(&membersGuard);
        old.swap(members);
    }
    // The flags are cleared and saved as well, because users() falls back on the stored ones while
    // the held list is empty.
    for (PeltoUser *user : qAsConst(old))
        markUser(user, false);
    modified = true;
    save();
    // Emitted last, so the fetch is requested only after the emptied state has been saved.
    emit doListUpdate();
}

QList<PeltoUser *> PeltoPrivacyMan::users()
{
    {
        QMutexLocker lock(&membersGuard);
        if (!members.isEmpty())
            return unshared(members);
    }
    // Looked up without the guard: loading users runs queries.
    QSqlQuery q = execQuery(QStringLiteral("SELECT userIDHash FROM Pelto_User WHERE privacyMan=?"), {id});
    QStringList hashes;
    // All hashes are read and the query is finished before any user is looked up, since each
    // lookup may run queries of its own.
    while (q.next())
        hashes.append(q.value(0).toString());
    q.finish();
    QList<PeltoUser *> stored;
    for (const QString &hash : qAsConst(hashes))
        if (PeltoUser *user = PeltoUser::findByUserIdHash(hash))
            stored.append(user);
    QMutexLocker lock(&membersGuard);
    // The guard was free during the lookup, so another thread may have filled the list meanwhile.
    // Its members then win and the looked-up ones are dropped.
    if (members.isEmpty())
        members = unshared(stored);
    return unshared(members);
}

void PeltoPrivacyMan::addMember(PeltoUser *user)
{
    QMutexLocker lock(&membersGuard);
    // A null user or one already held changes nothing.
    if (user && !members.contains(user))
        members.append(user);
}

void PeltoPrivacyMan::removeMember(PeltoUser *user)
{
    QMutexLocker lock(&membersGuard);
    // Taking out the last member leaves the held list empty, so the next users() call goes by the
    // stored flags again.
    members.removeAll(user);
}

int PeltoPrivacyMan::importIntoSession()
{
    const QList<PeltoUser *> listed = users();
    CFNumberRef time = cfNumberFromLong(lastUpdate.load());
    CFMutableArrayRef identifiers = CFArrayCreateMutable(kCFAllocatorDefault, listed.size(), &kCFTypeArrayCallBacks);
    for (PeltoUser *user : listed) {
        int st = 1;
        if (CFStringRef identifier = userIdentifier(user, &st)) {
            // The array's callbacks retain what is appended, so the reference from userIdentifier
            // is released right after. A user without an identifier is skipped and the rest are
            // still imported.
            CFArrayAppendValue(identifiers, identifier);
            CFRelease(identifier);
        }
    }
    const int32_t result = activeSessionImportPrivacyMan(activeSessionHandle(), time, type.load(), identifiers);
    releaseCFValues({identifiers, time});
    return result;
}

// ---- the full fetch ---------------------------------------------------------------------

void PeltoPrivacyMan::runUpdateService()
{
    GetlistMaker maker;
    {
        QMutexLocker lock(&makerGuard);
        maker = getlistMaker;
    }
    // Without an installed maker the update request has no effect.
    if (maker)
        pendingRequest = maker(this);
}

void PeltoPrivacyMan::privacyDone(PeltoService *svc)
{
    RequestRelease release;
    {
        QMutexLocker lock(&makerGuard);
        release = requestRelease;
    }
    if (release && svc)
        release(svc);
    // Only the address is compared, as the request may be gone after its release. A request other
    // than the pending one leaves pendingRequest alone.
    if (svc == pendingRequest)
        pendingRequest = nullptr;
}

} // namespace PeltoCore
