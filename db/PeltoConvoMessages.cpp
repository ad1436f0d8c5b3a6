// The conversation's message list: loading, adding, and the expiry cleanup.

#include "db/PeltoConvo.h"

#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSqlQuery>
#include <QVector>

#include "db/PeltoClockLink.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoUser.h"
#include "db/PeltoMessage.h"

#include <algorithm>
#include <climits>

namespace PeltoCore {

namespace {

constexpr qint32 nothingDue = INT_MAX;

// Guarded by cleanupLock.
int deferralDepth = 0;
// The list references that the open cleaner pass lets go of at its end, in
// one posted disposal; guarded by cleanupLock.
QList<PeltoMessage *> deferredRetired;

int listCount(PeltoNotifyList &list)
{
    list.semaphore.acquire();
    const int count = list.items.size();
    list.semaphore.release();
    return count;
}

// Deletes the rows of as many of `messages` as will go: all in one
// transaction, and when that does not commit, each half on its own, down to
// single messages, so that one row that refuses holds back no other. Returns
// those whose delete did not commit.
QList<PeltoMessage *> deleteWhatWillGo(const QList<PeltoMessage *> &messages)
{
    if (messages.isEmpty() || PeltoMessage::deleteMessages(messages))
        return {};
    if (messages.size() == 1)
        return messages;
    const int half = messages.size() / 2;
    return deleteWhatWillGo(messages.mid(0, half)) + deleteWhatWillGo(messages.mid(half));
}

// The cleanup's rule, with an incoming message's openState read once.
bool dueInState(PeltoMessage *message, int openState)
{
    if (!message->isIncoming())
        return message->isExpired();
    return (openState == 2 && message->secondsLeft() <= 0) || openState == 3;
}

// Due again at once: the next tick retries.
qint64 retryTime()
{
    return std::max<qint64>(1, PeltoClockLink::currentTime());
}

} // namespace

QList<PeltoConvo::DueMessage> PeltoConvo::deferredRemovals;
QSet<PeltoMessage *> PeltoConvo::deferredMessages;

QRecursiveMutex &PeltoConvo::cleanupLock()
{
    static QRecursiveMutex lock;
    return lock;
}

void PeltoConvo::beginDeferredRemoval()
{
    QMutexLocker lock(&cleanupLock());
    ++deferralDepth;
}

void PeltoConvo::endDeferredRemoval()
{
    QMutexLocker lock(&cleanupLock());
    if (deferralDepth > 0 && --deferralDepth == 0) {
        const QList<DueMessage> due = deferredRemovals;
        deferredRemovals.clear();
        deferredMessages.clear();
        QList<PeltoMessage *> retired;
        retired.swap(deferredRetired);
        removeDueMessages(due);
        retireMessages(retired);
    }
}

void PeltoConvo::retireWithPass(const QList<PeltoMessage *> &gone)
{
    if (gone.isEmpty())
        return;
    QMutexLocker lock(&cleanupLock());
    if (deferralDepth > 0)
        deferredRetired += gone;
    else
        retireMessages(gone);
}

PeltoMessage *PeltoConvo::holdListed(const QString &key)
{
    // Held while the list still has it, so its reference is alive: another
    // thread that takes it out meanwhile cannot free it under the cleanup.
    messageList.semaphore.acquire();
    auto *message = static_cast<PeltoMessage *>(messageList.items.value(key, nullptr));
    if (message)
        message->hold();
    messageList.semaphore.release();
    return message;
}

bool PeltoConvo::isDueForRemoval(PeltoMessage *message)
{
    // Decided by its destruct time alone: whether an unopened message has
    // its body does not make it due, so no body file is looked at.
    const int state = message->isIncoming() ? static_cast<PeltoInbox *>(message)->openStateByTime() : -1;
    return dueInState(message, state);
}

void PeltoConvo::removeDueMessages(const QList<DueMessage> &due)
{
    if (due.isEmpty())
        return;
    QMutexLocker lock(&cleanupLock());
    if (deferralDepth > 0) {
        // A list loaded inside a cleanup is cleaned twice: one entry each.
        for (const DueMessage &one : due) {
            if (deferredMessages.contains(one.message)) {
                PeltoDBObject::drop(one.message);
                continue;
            }
            deferredMessages.insert(one.message);
            deferredRemovals.append(one);
        }
        return;
    }
    QList<DueMessage> unique;
    QSet<PeltoMessage *> seen;
    QList<PeltoMessage *> messages;
    for (const DueMessage &one : due) {
        if (seen.contains(one.message)) {
            PeltoDBObject::drop(one.message);
            continue;
        }
        seen.insert(one.message);
        unique.append(one);
        // One removed meanwhile (the user deleted it) has no rows left.
        if (!one.message->deleted)
            messages.append(one.message);
    }
    const QList<PeltoMessage *> refused = deleteWhatWillGo(messages);
    const QSet<PeltoMessage *> waiting(refused.cbegin(), refused.cend());
    for (const DueMessage &one : qAsConst(unique)) {
        if (waiting.contains(one.message)) {
            // Off the screen already; its rows and file stay until a later
            // cleanup deletes them. The cleanup's hold goes with it.
            one.convo->pendingRemovals.append(one.message);
            one.convo->lowerNextExpiry(retryTime());
        } else {
            // The list's reference went when it left the list; this one is
            // the cleanup's (the last drop deletes).
            PeltoDBObject::drop(one.message);
        }
    }
}

QList<PeltoConvo::DueMessage> PeltoConvo::takePendingRemovals()
{
    QMutexLocker lock(&cleanupLock());
    QList<DueMessage> taken;
    taken.reserve(pendingRemovals.size());
    for (PeltoMessage *message : qAsConst(pendingRemovals))
        taken.append({this, message});
    pendingRemovals.clear();
    return taken;
}

QSet<int> PeltoConvo::rowsAwaitingRemoval() const
{
    QSet<int> rows;
    for (PeltoMessage *message : pendingRemovals)
        rows.insert(message->id);
    for (const DueMessage &one : qAsConst(deferredRemovals)) {
        if (one.convo == this)
            rows.insert(one.message->id);
    }
    return rows;
}

void PeltoConvo::retireMessages(const QList<PeltoMessage *> &gone)
{
    QList<PeltoDBObject *> objects;
    objects.reserve(gone.size());
    for (PeltoMessage *message : gone)
        objects.append(message);
    PeltoNotifyList::disposeAfterNotifications(objects);
}

PeltoNotifyList *PeltoConvo::messages()
{
    return listedMessages(false);
}

PeltoNotifyList *PeltoConvo::listedMessages(bool afterEmptyLoad)
{
    messagesLoaded = true;
    // Looked at before the cleanup lock: opening a conversation whose rows
    // all wait for their delete neither loads them again nor waits for a
    // cleaner pass that is retrying them.
    const auto settled = [&] {
        return listCount(messageList) != 0 || (!afterEmptyLoad && loadedEmpty.load());
    };
    if (settled())
        return &messageList;
    // Loads run under the cleanup lock: two threads never load the same list
    // twice, and a list never reloads rows that a running pass is removing.
    QMutexLocker lock(&cleanupLock());
    if (settled())
        return &messageList;
    loadMessagesLocked();
    // No delete runs here, on whichever thread opens the list: those found
    // due wait for the cleaner's next tick like those the load held back.
    if (listCount(messageList) != 0) {
        const QList<DueMessage> due = sweepListed();
        for (const DueMessage &one : due)
            pendingRemovals.append(one.message);
    }
    if (!pendingRemovals.isEmpty())
        lowerNextExpiry(retryTime());
    loadedEmpty = listCount(messageList) == 0;
    return &messageList;
}

void PeltoConvo::loadMessagesLocked()
{
    nextExpiry = nothingDue;
    if (id == -1)
        return;
    QList<PeltoMessage *> loaded;
    // Forward-only: a copy of every row read so far cost a long
    // conversation more allocation than making its messages.
    QSqlQuery query = execForwardQuery(QStringLiteral("SELECT ") + PeltoMessage::selectColumns()
                                           + QStringLiteral(" from Pelto_Message WHERE convo=? ORDER BY timestamp, msec, _id"),
                                       {id});
    while (query.next())
        loaded.append(PeltoMessage::fromQuery(query, this));
    query.finish();

    // A row whose time has passed is never listed (nor decoded): its delete
    // did not commit earlier, or the program ended before it. It waits for
    // its delete like any message that a cleanup found due; a row already
    // waiting under another object is left to that one.
    const QSet<int> awaiting = rowsAwaitingRemoval();
    QList<PeltoMessage *> unused;
    for (auto it = loaded.begin(); it != loaded.end();) {
        PeltoMessage *message = *it;
        if (!isDueForRemoval(message)) {
            ++it;
            continue;
        }
        message->markDestroyed();
        if (awaiting.contains(message->id))
            unused.append(message);
        else
            pendingRemovals.append(message);
        it = loaded.erase(it);
    }

    qint32 earliest = nothingDue;
    const qint64 now = PeltoClockLink::stampTime();
    for (PeltoMessage *message : qAsConst(loaded)) {
        const qint32 expiry = message->expiryTime();
        if (expiry > 0 && expiry < earliest)
            earliest = expiry;
        stampOrder.raise(message->timestamp, message->msec, now);
    }
    // Each key read once: msgId() copies under the message's ID guard.
    QVector<QString> keys;
    keys.reserve(loaded.size());
    for (PeltoMessage *message : qAsConst(loaded))
        keys.append(message->msgId());
    // Two rows under one message ID: the one stored last (the larger row
    // id, wherever its time sorts it) counts; the other object was made here
    // and nothing else holds it.
    QMap<QString, PeltoMessage *> newest;
    for (int i = 0; i < loaded.size(); ++i) {
        PeltoMessage *message = loaded.at(i);
        PeltoMessage *other = newest.value(keys.at(i), nullptr);
        if (other && other->id > message->id) {
            unused.append(message);
            continue;
        }
        if (other)
            unused.append(other);
        newest.insert(keys.at(i), message);
    }
    messageList.semaphore.acquire();
    for (int i = 0; i < loaded.size(); ++i) {
        PeltoMessage *message = loaded.at(i);
        const QString &key = keys.at(i);
        if (newest.value(key) != message)
            continue;
        // A message added meanwhile by another thread (a download storing
        // it) stays: that thread still works on its object. The copy read
        // here was never announced.
        if (messageList.items.contains(key)) {
            unused.append(message);
            continue;
        }
        messageList.items.insert(key, message);
        emit messageList.addedItem(message);
    }
    messageList.semaphore.release();
    qDeleteAll(unused);
    nextExpiry = earliest;
    if (!pendingRemovals.isEmpty())
        lowerNextExpiry(retryTime());
}

void PeltoConvo::lowerNextExpiry(qint64 time)
{
    if (time <= 0)
        return;
    qint32 current = nextExpiry.load();
    while (time < current && !nextExpiry.compare_exchange_weak(current, qint32(time))) {
    }
}

PeltoMessage *PeltoConvo::takeMessage(const QString &msgId)
{
    messageList.semaphore.acquire();
    auto *held = static_cast<PeltoMessage *>(messageList.items.take(msgId));
    if (held)
        emit messageList.deletedItem(held);
    messageList.semaphore.release();
    return held;
}

bool PeltoConvo::takeMessageIfHeld(const QString &msgId, PeltoMessage *expected)
{
    messageList.semaphore.acquire();
    const bool held = messageList.items.value(msgId, nullptr) == expected;
    if (held) {
        messageList.items.remove(msgId);
        emit messageList.deletedItem(expected);
    }
    messageList.semaphore.release();
    return held;
}

void PeltoConvo::addMessage(PeltoMessage *message)
{
    // Loaded also after a load that listed nothing: a message stored in this
    // conversation before this call (a download's) is listed by it.
    listedMessages(true);
    shouldDisplayInConvoList = true;
    // Shown from now on: a message written here after it sorts after it.
    stampOrder.raise(message->timestamp, message->msec, PeltoClockLink::stampTime());
    if (message->convo && message->convo->id != -1)
        return;

    // Looked up before databaseSemaphore is taken: finding the sender or
    // whether the body is there may load a user or touch the disk.
    const bool incoming = message->isIncoming();
    PeltoUser *sender = incoming ? message->sender() : nullptr;
    const bool unopened = incoming && message->openState() == 1;

    const QList<PeltoUser *> current = memberList();
    bool changed = false;
    databaseSemaphore.acquire();
    if (message->timestamp > lastTimestamp || listCount(messageList) == 0) {
        changed = true;
        lastTimestamp = message->timestamp.load();
        for (int i = current.size() - 1; incoming && sender && i >= 0; --i) {
            if (current.at(i) == sender) {
                lastUserValue = sender;
                break;
            }
        }
    }
    if (unopened) {
        ++unreadMessages;
        changed = true;
    }
    databaseSemaphore.release();

    if (!message->convo) {
        message->modified = true;
        message->convo = this;
        message->groupId = vGroupID;
        message->save();
    }
    message->save();

    // An older object of the same message (the list was loaded from the
    // database while this one was being stored) leaves the list announced,
    // and is deleted only behind what was queued for it: a row may still
    // show it. The message list takes the row over for the new object.
    PeltoMessage *replaced = nullptr;
    messageList.semaphore.acquire();
    replaced = static_cast<PeltoMessage *>(messageList.items.value(message->msgId(), nullptr));
    if (replaced == message)
        replaced = nullptr;
    if (replaced)
        emit messageList.deletedItem(replaced);
    messageList.items.insert(message->msgId(), message);
    emit messageList.addedItem(message);
    messageList.semaphore.release();
    if (replaced)
        retireMessages({replaced});

    lowerNextExpiry(message->expiryTime());
    if (changed)
        saveAndAnnounce();
}

void PeltoConvo::cleanupMessages()
{
    QMutexLocker lock(&cleanupLock());
    messages();
    // Those whose delete did not commit before are tried again.
    QList<DueMessage> due = takePendingRemovals();
    due += sweepListed();
    removeDueMessages(due);
}

QList<PeltoConvo::DueMessage> PeltoConvo::sweepListed()
{
    // Started afresh and lowered at the end, never set: a message opened
    // (given its destruct time) or added on another thread after the sweep
    // looked at the list lowers the value meanwhile, and that must not be
    // lost, or it would never leave.
    nextExpiry = nothingDue;
    const QList<QString> keys = messageList.keys();
    qint32 earliest = nothingDue;
    QList<DueMessage> due;
    QList<PeltoMessage *> gone;
    for (const QString &key : keys) {
        PeltoMessage *message = holdListed(key);
        if (!message)
            continue;
        // Due or not by its destruct time alone; the body file is looked
        // for only below, for an unopened message that stays.
        const int state = message->isIncoming() ? static_cast<PeltoInbox *>(message)->openStateByTime() : -1;
        if (dueInState(message, state)) {
            // It leaves the screen at its time, whether or not its rows can
            // be deleted now: destroyed, then out of the list, announced,
            // with the list's reference behind the notifications. The
            // cleanup's hold keeps it until its rows are gone.
            message->markDestroyed();
            if (takeMessageIfHeld(key, message))
                gone.append(message);
            due.append({this, message});
            continue;
        }
        // No body yet: listed again when it has one.
        if (state == 1 && !message->hasBody()) {
            // Only the object inspected above leaves: another one stored
            // under the key meanwhile (a download) stays listed.
            if (takeMessageIfHeld(key, message))
                gone.append(message);
        } else {
            const qint32 expiry = message->expiryTime();
            if (expiry > 0 && expiry < earliest)
                earliest = expiry;
        }
        PeltoDBObject::drop(message);
    }
    lowerNextExpiry(earliest);
    // Emptied here, it is not loaded again on opening: what rows are left
    // wait for their delete or their body, as after a load that lists none.
    if (listCount(messageList) == 0)
        loadedEmpty = true;
    // The list's references of all of them in one posted disposal, or in
    // the pass's one when a cleaner pass is open.
    retireWithPass(gone);
    return due;
}

PeltoMessage *PeltoConvo::messageById(int rowId)
{
    PeltoNotifyList *list = messages();
    list->semaphore.acquire();
    PeltoMessage *found = nullptr;
    for (PeltoDBObject *object : qAsConst(list->items)) {
        if (object && object->id == rowId) {
            found = static_cast<PeltoMessage *>(object);
            break;
        }
    }
    list->semaphore.release();
    return found;
}

} // namespace PeltoCore
