/*
 * Stores conversations with their members and group tag, and keeps one cached object per group ID.
 * The cache is filled from the table on first use; a new conversation enters it when its first
 * save inserts the row, and later saves become a plain UPDATE plus member rows. Locks are taken in
 * a fixed order: fillLock before databaseSemaphore, and that before the cache's semaphore. Removal
 * runs under cleanupLock, deletes the messages first and then the conversation's rows, and takes
 * the object off the cache only after the commit. A session attaches its hooks at the start and
 * must detach them before the cache is disposed of.
 */
#include "db/PeltoConvo.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>

#include <utility>

#include "app/PeltoCleanConvos.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoSchema.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserLinks.h"
#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvoCacheCleanup.h"
#include "db/PeltoMessage.h"

namespace PeltoCore {

namespace {

// Keeps two fills of the empty convo cache, or a fill and the insert of a
// new conversation, from overlapping. Never taken while databaseSemaphore is
// held.
QMutex fillLock;

// Has static storage, so the pointer given to the cleaner stays valid until detachFromSession
// takes it back.
PeltoConvoCacheCleanup cleanupSource;

// Ties databaseSemaphore to a scope, so an early return, as in remove() after a failed commit,
// gives it back too.
class DatabaseHold
{
public:
    DatabaseHold() { databaseSemaphore.acquire(); }
    ~DatabaseHold() { databaseSemaphore.release(); }
    DatabaseHold(const DatabaseHold &) = delete;
    DatabaseHold &operator=(const DatabaseHold &) = delete;
};

int cacheCount()
{
    convoCache.semaphore.acquire();
    const int count = convoCache.items.size();
    convoCache.semaphore.release();
    return count;
}

} // namespace

PeltoConvo::PeltoConvo() = default;

PeltoConvo::PeltoConvo(int rowId)
{
    if (rowId == -1)
        return;
    id = rowId;
    const bool found = loadRow(&PeltoConvo::tableModel, [this](const QSqlRecord &r) {
        vGroupID = r.value(QStringLiteral("vGroupID")).toString();
        // Remembers which group ID the row holds, so updateRow can leave that column out while it
        // is unchanged.
        storedGroupId = vGroupID;
        unreadMessages = r.value(QStringLiteral("unreadMessages")).toInt();
        lastTimestamp = qint32(r.value(QStringLiteral("lastTimestamp")).toLongLong());
        needsInfo = isOne(r.value(QStringLiteral("needsInfo")));
        vGroupTagSec = r.value(QStringLiteral("vGroupTagSec")).toByteArray(); // not shared yet
        isSticky = isOne(r.value(QStringLiteral("isSticky")));
        isHidden = isOne(r.value(QStringLiteral("isHidden")));
        isStarred = isOne(r.value(QStringLiteral("isStarred")));
        destructTime = qint32(r.value(QStringLiteral("destructTime")).toLongLong());
        shouldDisplayInConvoList = isOne(r.value(QStringLiteral("shouldDisplayInConvoList")));
    });
    // A missing row leaves an object without ID and members; a later save would insert it as new.
    if (!found) {
        id = -1;
        return;
    }
    loadMembers();
}

PeltoConvo::~PeltoConvo()
{
    // The messages are the conversation's own; their decoded content must
    // not outlive it.
    messageList.semaphore.acquire();
    // The messages are copied out and dropped after the semaphore is released, so no message is
    // destroyed while the list is locked.
    const QList<PeltoDBObject *> held = messageList.items.values();
    messageList.items.clear();
    messageList.semaphore.release();
    for (PeltoDBObject *message : held)
        PeltoDBObject::drop(message);
    // Destroyed messages whose delete has not committed: off every list
    // already; their rows wait for the next load of the list.
    QList<PeltoMessage *> waiting;
    {
        QMutexLocker lock(&cleanupLock());
        waiting.swap(pendingRemovals);
    }
    for (PeltoMessage *message : qAsConst(waiting))
        PeltoDBObject::drop(message);
}

void PeltoConvo::emptyOperation() {}

void PeltoConvo::loadMembers()
{
    {
        // Readers see an empty list until the new one is complete; the guard is not held while
        // queries run or users load.
        QMutexLocker lock(&membersGuard);
        members.clear();
    }
    QStringList hashes;
    QSqlQuery query = execQuery(
        QStringLiteral("SELECT Pelto_User.userIDHash from Pelto_User,Pelto_ConvoUser where "
                       "(Pelto_ConvoUser.user = Pelto_User._id) AND Pelto_ConvoUser.convo = ?"),
        {id});
    while (query.next())
        hashes.append(query.value(0).toString());
    query.finish();
    // Users are looked up after the query is done: loading one runs queries
    // and takes databaseSemaphore of its own.
    QList<PeltoUser *> found;
    for (const QString &hash : hashes) {
        if (PeltoUser *user = PeltoUser::findByUserIdHash(hash))
            found.append(user);
    }
    QMutexLocker lock(&membersGuard);
    members = found;
}

PeltoConvo *PeltoConvo::PeltoConvoFromMessage(PeltoMessage *first, const QList<PeltoUser *> &members_)
{
    auto *convo = new PeltoConvo();
    // Must be set before setMembers: that call already saves, which inserts the row and caches the
    // object under this group ID.
    convo->vGroupID = first->groupId;
    convo->lastTimestamp = qint32(PeltoClockLink::currentTime());
    convo->setMembers(members_);
    // Comes after setMembers, whose save has tried to give the conversation its row. The save
    // below then writes what changed since.
    convo->addMessage(first);
    convo->modified = true;
    convo->save();
    return convo;
}

PeltoConvo *PeltoConvo::PeltoConvoFromMembers(const QString &vGroupID_, const QString &groupTag,
                                              const QList<PeltoUser *> &members_, int destructTime_)
{
    auto *convo = new PeltoConvo();
    // Set before setMembers, whose save inserts the row, so the first version of the row already
    // has these values.
    convo->destructTime = destructTime_;
    convo->vGroupID = vGroupID_;
    convo->lastTimestamp = qint32(PeltoClockLink::currentTime());
    convo->setMembers(members_);
    convo->setVGroupTag(groupTag);
    convo->modified = true;
    convo->save();
    return convo;
}

QSqlRelationalTableModel *PeltoConvo::tableModel()
{
    return makeTableModel(QStringLiteral("Pelto_Convo"));
}

QSqlRelationalTableModel *PeltoConvo::memberTableModel()
{
    return makeTableModel(QStringLiteral("Pelto_ConvoUser"));
}

QSqlRecord PeltoConvo::newRecord()
{
    QSqlRecord r;
    appendField(r, "_id", QVariant::Int);
    appendField(r, "vGroupID", QVariant::String);
    appendField(r, "unreadMessages", QVariant::Int);
    appendField(r, "lastUser", QVariant::Int);
    appendField(r, "lastTimestamp", QVariant::Int);
    appendField(r, "account", QVariant::Int);
    appendField(r, "needsInfo", QVariant::Int);
    appendField(r, "vGroupTagSec", QVariant::ByteArray);
    appendField(r, "isSticky", QVariant::Int);
    appendField(r, "isHidden", QVariant::Int);
    appendField(r, "isStarred", QVariant::Int);
    appendField(r, "destructTime", QVariant::Int);
    appendField(r, "shouldDisplayInConvoList", QVariant::Int);
    appendPluginFields(r);
    return r;
}

QSqlRecord PeltoConvo::newMemberRecord()
{
    QSqlRecord r;
    r.append(QSqlField(QStringLiteral("user"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("convo"), QVariant::Int));
    return r;
}

QList<PeltoUser *> PeltoConvo::memberList() const
{
    // Returns a copy, so callers can walk the members and call into them without holding the
    // guard.
    QMutexLocker lock(&membersGuard);
    return members;
}

void PeltoConvo::setMembers(const QList<PeltoUser *> &members_)
{
    {
        QMutexLocker lock(&membersGuard);
        members = members_;
    }
    // Worked out afresh from the members given: one member with an idKind other than 0 is enough
    // to set it, and an empty list clears it.
    needsInfo = false;
    for (PeltoUser *member : members_) {
        member->userId();
        if (member->idKind != 0)
            needsInfo = true;
    }
    modified = true;
    save();
}

PeltoConvo::Columns PeltoConvo::columnValues() const
{
    // vGroupID must stay the first entry, because updateRow drops the first column when the group
    // ID is unchanged.
    Columns columns = {
        {QStringLiteral("vGroupID"), vGroupID},
        {QStringLiteral("unreadMessages"), unreadMessages.load()},
        {QStringLiteral("lastTimestamp"), qint64(lastTimestamp.load())},
        {QStringLiteral("account"), 1},
        {QStringLiteral("needsInfo"), needsInfo ? 1 : 0},
        {QStringLiteral("vGroupTagSec"), sealedVGroupTag()},
        {QStringLiteral("isSticky"), 0},
        {QStringLiteral("isHidden"), isHidden ? 1 : 0},
        {QStringLiteral("isStarred"), isStarred ? 1 : 0},
        {QStringLiteral("destructTime"), qint64(destructTime.load())},
        {QStringLiteral("shouldDisplayInConvoList"), shouldDisplayInConvoList ? 1 : 0},
    };
    // Without a last user the column keeps what it holds.
    if (PeltoUser *last = lastUserValue.load())
        columns.append({QStringLiteral("lastUser"), last->id});
    return columns;
}

bool PeltoConvo::save()
{
    // A removed conversation is not written again, or its row could come back. An object without a
    // row is inserted whether or not it is marked as modified.
    if (deleted || (id != -1 && !modified))
        return false;
    const bool inserting = (id == -1);
    if (!inserting) {
        // Every stored message changes its conversation's row: one UPDATE of
        // the same columns a table model would write, without selecting the
        // row and the table's layout first.
        if (!updateRow())
            return false;
        insertMemberRows();
        // The result tells whether a row was inserted, not whether the write worked: an update
        // returns false in both cases, and saveFailed tells them apart.
        return false;
    }
    // Filled before databaseSemaphore is taken: the fill loads users, which
    // take it themselves. The fill's lock is kept until this object is
    // cached: a fill of the empty cache on another thread would otherwise
    // read the new row and list a second object for it.
    QMutexLocker fill(&fillLock);
    // The Locked form is needed here: fillLock is not recursive, so calling fillCache would wait
    // for this very thread.
    fillCacheLocked();
    const Columns columns = columnValues();
    const bool inserted = saveRow(&PeltoConvo::tableModel, &PeltoConvo::newRecord, [&columns](QSqlRecord &r) {
        for (const auto &column : columns)
            r.setValue(column.first, column.second);
    });
    if (saveFailed)
        return false;
    {
        DatabaseHold hold;
        storedGroupId = vGroupID;
    }
    // Cached only after the insert went through, so a conversation whose row could not be written
    // does not show up in the list.
    if (inserted)
        putInCache(this);
    // The object is cached now, so another fill finds the cache filled and returns at once.
    fill.unlock();
    insertMemberRows();
    return inserted;
}

bool PeltoConvo::updateRow()
{
    // Read before databaseSemaphore is taken, so the guard for the tag is not waited for while the
    // database is held.
    Columns columns = columnValues();
    DatabaseHold hold;
    // The group ID has a unique index: written again unchanged, it would
    // rewrite its index entry with every message.
    if (vGroupID == storedGroupId)
        columns.removeFirst();
    for (int i = 0; i < pluginCount; ++i)
        columns.append({PeltoSchema::pluginColumn(i), pluginData[i]});
    // Names and values come from the same list, so the order of binding matches the placeholders;
    // the row ID is bound last. With a last user and an unchanged group ID that makes 11 columns,
    // then pluginCount more, then the ID.
    QStringList names;
    for (const auto &column : columns)
        names.append(column.first);
    QSqlQuery *query = heldRowStatement(QStringLiteral("Pelto_Convo"), names, false);
    bool ok = query != nullptr;
    if (ok) {
        for (const auto &column : columns)
            query->addBindValue(column.second);
        query->addBindValue(id);
        // An UPDATE that matches no row succeeds in SQL, so the row count is checked too: a
        // vanished row counts as a failed save.
        ok = query->exec() && query->numRowsAffected() == 1;
        query->finish();
    }
    // A failed write leaves the object modified, to be written again.
    saveFailed = !ok;
    if (ok) {
        modified = false;
        storedGroupId = vGroupID;
    }
    return ok;
}

void PeltoConvo::insertMemberRows()
{
    if (id == -1)
        return;
    // Copied before the database is taken, so membersGuard is not held during the inserts.
    const QList<PeltoUser *> current = memberList();
    DatabaseHold hold;
    QSqlQuery *query = heldStatement(QStringLiteral("INSERT OR IGNORE into Pelto_ConvoUser (user,convo) VALUES (?,?)"));
    for (PeltoUser *member : current) {
        if (!query || member->id == -1)
            continue;  // a user without a row cannot be a member row
        query->addBindValue(member->id);
        query->addBindValue(id);
        query->exec();
        query->finish();
    }
}

bool PeltoConvo::remove()
{
    // The rows of the listed messages and of those not listed (unopened ones
    // without body) go with their errors and body files in one transaction;
    // only once it has committed do the listed ones leave the list,
    // announced. A delete that does not commit changes nothing. No cleanup
    // takes a listed message meanwhile.
    QMutexLocker cleanup(&cleanupLock());
    PeltoNotifyList *list = messages();
    QList<QString> keys;
    QList<PeltoMessage *> listedMessages;
    list->semaphore.acquire();
    for (auto it = list->items.cbegin(); it != list->items.cend(); ++it) {
        // Keys and messages are filled side by side: the same index names the same entry in both
        // lists further down.
        keys.append(it.key());
        listedMessages.append(static_cast<PeltoMessage *>(it.value()));
    }
    list->semaphore.release();

    // Destroyed ones off the list whose delete did not commit go along.
    const QList<PeltoMessage *> waiting = pendingRemovals;
    QList<int> listed;
    // Waiting messages are counted as listed, so the query below does not build second objects for
    // their rows.
    for (PeltoMessage *message : qAsConst(listedMessages) + waiting)
        listed.append(message->id);
    QList<PeltoMessage *> unlisted;
    if (id != -1) {
        QSqlQuery query = execQuery(QStringLiteral("SELECT ") + PeltoMessage::selectColumns()
                                        + QStringLiteral(" from Pelto_Message WHERE convo=?"),
                                    {id});
        while (query.next()) {
            // Relies on the row ID being the first of the selected columns.
            if (!listed.contains(query.value(0).toInt()))
                unlisted.append(PeltoMessage::fromQuery(query, this));
        }
        query.finish();
    }
    const bool messagesDeleted = PeltoMessage::deleteMessages(listedMessages + unlisted + waiting);
    // These objects were built just for the delete and are in no list, so they are freed whether
    // it committed or not.
    qDeleteAll(unlisted);
    if (!messagesDeleted)
        return false;
    pendingRemovals.clear();
    for (PeltoMessage *message : waiting)
        PeltoDBObject::drop(message);
    QList<PeltoMessage *> gone;
    for (int i = 0; i < keys.size(); ++i) {
        // The list was unlocked since the copy was made. Only an entry that still holds the same
        // message is taken, and only those are retired.
        if (takeMessageIfHeld(keys.at(i), listedMessages.at(i)))
            gone.append(listedMessages.at(i));
    }
    retireMessages(gone);

    // Makes sure the cache is filled before the entry is taken from it. It has to happen here,
    // because fillLock must not be taken once databaseSemaphore is held.
    fillCache();
    {
        DatabaseHold hold;
        if (id != -1) {
            // One transaction for both deletes, so no member rows are left behind for a
            // conversation that is gone, nor the other way round.
            bool ok = databaseConnection.transaction();
            QSqlQuery row = execQuery(QStringLiteral("DELETE FROM Pelto_Convo WHERE _id=?"), {id});
            ok = ok && row.isActive();
            row.finish();
            QSqlQuery memberRows = execQuery(QStringLiteral("DELETE FROM Pelto_ConvoUser WHERE convo=?"), {id});
            ok = ok && memberRows.isActive();
            memberRows.finish();
            if (!(ok && databaseConnection.commit())) {
                // The conversation stays, now without messages.
                databaseConnection.rollback();
                return false;
            }
        }
        convoCache.semaphore.acquire();
        PeltoDBObject *taken = convoCache.items.take(vGroupID);
        emit convoCache.deletedItem(taken);
        convoCache.semaphore.release();
    }
    // From here on save() refuses this object, which others may still point to.
    deleted = true;
    return true;
}

void PeltoConvo::fillCache()
{
    QMutexLocker lock(&fillLock);
    fillCacheLocked();
}

void PeltoConvo::fillCacheLocked()
{
    // Any entry at all counts as a filled cache, which is why inserts of new conversations must
    // fill it first. Without any stored conversation each call asks the table again.
    if (cacheCount() != 0)
        return;
    QList<int> rows;
    QSqlQuery query = execQuery(QStringLiteral("SELECT _id from Pelto_Convo ORDER BY lastTimestamp DESC"));
    while (query.next())
        rows.append(query.value(0).toInt());
    query.finish();
    // Built after the query is finished, since each constructor runs queries of its own and loads
    // the members.
    for (int row : rows)
        putInCache(new PeltoConvo(row));
}

void PeltoConvo::putInCache(PeltoConvo *convo)
{
    convoCache.semaphore.acquire();
    convoCache.items.insert(convo->vGroupID, convo);
    // Emitted with the semaphore held, so a directly connected slot runs under it.
    emit convoCache.addedItem(convo);
    convoCache.semaphore.release();
}

PeltoNotifyList *PeltoConvo::convoList()
{
    fillCache();
    return &convoCache;
}

PeltoConvo *PeltoConvo::findByVGroupId(const QString &vGroupID_)
{
    return lookUpByVGroupId(vGroupID_, false);
}

PeltoConvo *PeltoConvo::holdByVGroupId(const QString &vGroupID_)
{
    return lookUpByVGroupId(vGroupID_, true);
}

// Looks in the cache first and then in the table. An object built from the table here is not put
// into the cache, and `hold` has no effect on it.
PeltoConvo *PeltoConvo::lookUpByVGroupId(const QString &vGroupID_, bool hold)
{
    fillCache();
    convoCache.semaphore.acquire();
    auto *cached = static_cast<PeltoConvo *>(convoCache.items.value(vGroupID_, nullptr));
    if (cached && hold)
        cached->hold();
    convoCache.semaphore.release();
    if (cached)
        return cached;
    QSqlQuery query = execQuery(QStringLiteral("SELECT _id from Pelto_Convo WHERE vGroupID = ?"), {vGroupID_});
    const int row = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return row == -1 ? nullptr : new PeltoConvo(row);
}

PeltoConvo *PeltoConvo::findCachedByRowId(int rowId)
{
    fillCache();
    convoCache.semaphore.acquire();
    PeltoConvo *found = nullptr;
    // The cache is keyed by group ID, so a row ID needs a walk over the entries.
    for (PeltoDBObject *object : qAsConst(convoCache.items)) {
        if (object && object->id == rowId) {
            found = static_cast<PeltoConvo *>(object);
            break;
        }
    }
    convoCache.semaphore.release();
    return found;
}

void announceConvoChanged(PeltoConvo *convo)
{
    PeltoConvo::convoList();
    emit convoCache.changedItem(convo);
}

void PeltoConvo::saveAndAnnounce()
{
    // Without the mark save() would skip a stored conversation. The change is announced whatever
    // the save returns.
    modified = true;
    save();
    announceConvoChanged(this);
}

PeltoUser *PeltoConvo::lastUser(bool saveIfSet)
{
    if (PeltoUser *last = lastUserValue.load())
        return last;
    const QList<PeltoUser *> current = memberList();
    if (current.isEmpty())
        return nullptr;
    PeltoUser *none = nullptr;
    // Two threads may both find no last user. The one that loses the exchange gets the winner's
    // value in `none` and returns that, so both report the same user.
    if (!lastUserValue.compare_exchange_strong(none, current.first()))
        return none;
    if (saveIfSet)
        saveAndAnnounce();
    return current.first();
}

QString PeltoConvo::memberNamesText()
{
    QStringList names;
    const QList<PeltoUser *> current = memberList();
    for (PeltoUser *member : current)
        names.append(member->displayName());
    return names.join(QLatin1Char(','));
}

QStringList PeltoConvo::memberIds()
{
    QStringList ids;
    const QList<PeltoUser *> current = memberList();
    for (PeltoUser *member : current)
        ids.append(member->userId());
    return ids;
}

void PeltoConvo::decrementUnread()
{
    qint32 count = unreadMessages.load();
    // A failed exchange reloads `count`, so the check against 0 is made on the current value: 2
    // becomes 1, and 0 stays 0 even when several threads count down at once.
    while (count > 0 && !unreadMessages.compare_exchange_weak(count, count - 1)) {
    }
    saveAndAnnounce();
}

// --- Group tag ------------------------------------------------------------------------

QByteArray PeltoConvo::encryptVGroupTag(const QString &text, int *status)
{
    return PeltoUtil::encryptString(text, status);
}

QString PeltoConvo::decryptVGroupTag(const QByteArray &data, int *status)
{
    return PeltoUtil::decryptString(data, status);
}

QString PeltoConvo::vGroupTag()
{
    QByteArray sealed;
    {
        QMutexLocker locker(&tagGuard);
        // Text already opened, or nothing to open, is answered here, so a tag is normally
        // decrypted once.
        if (!vGroupTagText.isEmpty() || vGroupTagSec.isEmpty())
            return vGroupTagText;
        sealed = vGroupTagSec;
    }
    // Decrypted without the guard, so readers of the tag do not wait for it. The check below
    // covers a change made in that time.
    int status = 0;
    const QString text = decryptVGroupTag(sealed, &status);
    {
        QMutexLocker locker(&tagGuard);
        // Set again meanwhile: that value counts.
        if (vGroupTagSec != sealed)
            return vGroupTagText;
        if (status == 1) {
            vGroupTagText = text;
            return vGroupTagText;
        }
        // A sealed tag that cannot be opened is dropped, and the save below empties its column
        // too, so it is not tried again on each call.
        vGroupTagSec.clear();
    }
    saveAndAnnounce();
    return QString();
}

void PeltoConvo::setVGroupTag(const QString &text)
{
    // A text of blanks alone clears the tag. Otherwise the text is kept as given, with its outer
    // blanks.
    if (text.trimmed().isEmpty()) {
        setVGroupTagValues(QByteArray(), QString());
        isSticky = false;
        saveAndAnnounce();
        return;
    }
    // Opens the stored tag if needed; the same text again causes neither a write nor an
    // announcement.
    if (vGroupTag() == text)
        return;
    isSticky = true;
    int status = 0;
    const QByteArray sealed = encryptVGroupTag(text, &status);
    // If sealing fails, the sealed tag and its text stay as they were, and nothing is saved.
    if (status != 1)
        return;
    setVGroupTagValues(sealed, text);
    saveAndAnnounce();
}

QByteArray PeltoConvo::sealedVGroupTag() const
{
    QMutexLocker locker(&tagGuard);
    return vGroupTagSec;
}

QString PeltoConvo::vGroupTagShown() const
{
    // Returns only text that is already open and does not decrypt, so it is empty for a stored tag
    // until vGroupTag() has run.
    QMutexLocker locker(&tagGuard);
    return vGroupTagText;
}

void PeltoConvo::setVGroupTagValues(QByteArray sealed, QString text)
{
    // Both values change under one lock, so no reader pairs a new sealed tag with the old text.
    QMutexLocker locker(&tagGuard);
    vGroupTagSec = std::move(sealed);
    vGroupTagText = std::move(text);
}

// --- Session hooks ------------------------------------------------------------------

void PeltoConvo::attachToSession()
{
    PeltoUserLinks::announceToConversations = [](PeltoUser *user) {
        PeltoNotifyList *cache = convoList();
        QList<PeltoConvo *> affected;
        // Affected conversations are collected under the semaphore but announced after it is
        // released, so slots may use the cache. memberList() takes membersGuard inside it, so code
        // holding that guard must not wait for this semaphore.
        cache->semaphore.acquire();
        for (PeltoDBObject *object : qAsConst(cache->items)) {
            auto *convo = static_cast<PeltoConvo *>(object);
            if (convo && convo->memberList().contains(user))
                affected.append(convo);
        }
        cache->semaphore.release();
        for (PeltoConvo *convo : affected)
            emit cache->changedItem(convo);
    };
    PeltoCleanConvos::setSource(&cleanupSource);
}

void PeltoConvo::detachFromSession()
{
    PeltoCleanConvos::setSource(nullptr);
    PeltoUserLinks::announceToConversations = nullptr;
    // A cleanup that started before the source was cleared finishes first;
    // one that starts later finds no source and does nothing.
    QMutexLocker lock(&cleanupLock());
    // Still under cleanupLock, so no cleanup works on a conversation while the cache lets go of
    // it.
    convoCache.takeAllAndDispose();
}

} // namespace PeltoCore
