#ifndef PELTOCONVO_H
#define PELTOCONVO_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>

#include "app/SubSecondCounter.h"
#include "db/PeltoDBObject.h"
#include "db/PeltoNotifyList.h"

class QRecursiveMutex;
class QSqlRelationalTableModel;

namespace PeltoCore {

class PeltoMessage;
class PeltoUser;

// One conversation: a row of "Pelto_Convo", its member rows in
// "Pelto_ConvoUser", and one object in the convo cache keyed by vGroupID.
//
// Not a QObject. Used from any thread (GUI, service threads, the conversation
// cleaner). Saves and deletes take databaseSemaphore; the convo cache and
// `messageList` are read and changed only under their own semaphores, which
// are always taken inside databaseSemaphore and never the other way round.
// The process-wide cleanup lock (cleanupLock) is taken before both.
// `members` is replaced by a download thread while the GUI and the console
// read it: it changes only under `membersGuard`, and other threads read it
// through memberList(), a copy.
//
// The conversation owns the message objects of `messageList`: they are
// deleted with it, or when a cleanup or removal takes them out. It also holds
// the destroyed messages that have left the list while their delete has not
// committed (`pendingRemovals`), until a later cleanup deletes their rows.
class PeltoConvo : public PeltoDBObject
{
public:
    // Load constructor: the row with that _id and its members; -1 loads nothing.
    explicit PeltoConvo(int rowId);
    ~PeltoConvo() override;

    // A new conversation for a received message; saved and cached.
    static PeltoConvo *PeltoConvoFromMessage(PeltoMessage *first, const QList<PeltoUser *> &members);
    // A new conversation started by the user; saved and cached.
    static PeltoConvo *PeltoConvoFromMembers(const QString &vGroupID, const QString &groupTag,
                                             const QList<PeltoUser *> &members, int destructTime);

    bool save() override;
    void emptyOperation() override;

    void setMembers(const QList<PeltoUser *> &members);
    // A copy of the member list, taken under membersGuard.
    QList<PeltoUser *> memberList() const;
    // Deletes the messages (rows and files), the row and the member rows, and
    // takes the conversation out of the cache. The object stays alive. False
    // when a delete did not commit: a conversation whose messages could not
    // be deleted is left as it was.
    bool remove();

    static PeltoNotifyList *convoList();
    static PeltoConvo *findByVGroupId(const QString &vGroupID);
    // The same, held while it is used on a thread the GUI may take it out of
    // the cache meanwhile: the cached one, or one loaded for the caller. The
    // caller drops it.
    static PeltoConvo *holdByVGroupId(const QString &vGroupID);

    PeltoUser *lastUser(bool saveIfSet);
    QString memberNamesText();
    QStringList memberIds();
    void decrementUnread();

    // --- Group tag ------------------------------------------------------------
    QString vGroupTag();
    void setVGroupTag(const QString &text);
    // Copies of the tag as held: any thread.
    QByteArray sealedVGroupTag() const;
    QString vGroupTagShown() const;
    // Both values as given, with no call to the core (a stored row's, a
    // list's that shows a tag).
    void setVGroupTagValues(QByteArray sealed, QString text);
    static QByteArray encryptVGroupTag(const QString &text, int *status);
    static QString decryptVGroupTag(const QByteArray &data, int *status);

    // --- Messages ---------------------------------------------------------------
    // The message list, loaded when it is empty, except after a load that
    // listed nothing or a cleanup that emptied it: its rows wait for their
    // delete or for their body, and a message stored since came through
    // addMessage. Runs no delete: the
    // rows of messages found due at load are deleted by a later cleanup.
    PeltoNotifyList *messages();
    void addMessage(PeltoMessage *message);
    void cleanupMessages();
    PeltoMessage *messageById(int rowId);
    // Lowers nextExpiry to `time` when that is positive and earlier.
    void lowerNextExpiry(qint64 time);
    // Takes the entry under `msgId` out of the message list and announces
    // deletedItem for it; returns the object it held, or null. The caller
    // then has the list's reference and gives it up with retireMessages. The
    // list is not loaded for this.
    PeltoMessage *takeMessage(const QString &msgId);
    // Drops the list's reference of message objects that have left their
    // list (or were put in one and taken out again) behind the notifications
    // already queued for them; the last reference deletes. See
    // PeltoNotifyList::disposeAfterNotifications. Any thread.
    static void retireMessages(const QList<PeltoMessage *> &gone);
    // The cached conversation with that row id, or null.
    static PeltoConvo *findCachedByRowId(int rowId);

    // --- Session hooks -----------------------------------------------------------
    // Plugs the convo cache into the conversation cleaner and the user
    // change announcements. Called when a session's database is open.
    static void attachToSession();
    // Stops the cleaner from starting new work, waits for a cleanup that is
    // running, then empties the convo cache (a deletedItem per conversation)
    // and deletes the conversations with their messages. Called before the
    // database closes; afterwards no cleanup can touch a freed conversation.
    static void detachFromSession();

    // The process-wide lock held by every expiry cleanup. Recursive, so that
    // a list load inside a cleanup may run its own cleanup.
    static QRecursiveMutex &cleanupLock();
    // While a deferral is open (under cleanupLock), the rows and files of the
    // messages that cleanups remove are kept back and deleted together when
    // it ends. The messages have left their lists already, at their time.
    static void beginDeferredRemoval();
    static void endDeferredRemoval();

    static QSqlRelationalTableModel *tableModel();
    static QSqlRelationalTableModel *memberTableModel();
    static QSqlRecord newRecord();
    static QSqlRecord newMemberRecord();

    // Set before the conversation is cached; read-only afterwards.
    QString vGroupID;
    // Counters and flags that downloads, openings, the cleaner and the GUI
    // change while rows read them: atomics.
    std::atomic<qint32> unreadMessages{0};
    std::atomic<PeltoUser *> lastUserValue{nullptr}; // the "lastUser" column; see lastUser()
    QList<PeltoUser *> members;         // not owned: users belong to the user cache; see memberList()
    std::atomic<qint32> lastTimestamp{0};
    std::atomic<bool> needsInfo{false};
    std::atomic<qint32> destructTime{-1};
    std::atomic<bool> isSticky{false};
    std::atomic<bool> isHidden{false};
    std::atomic<bool> isStarred{false};
    std::atomic<bool> shouldDisplayInConvoList{false};
    std::atomic<bool> messagesLoaded{false};
    PeltoNotifyList messageList;
    std::atomic<qint32> nextExpiry{2147483647};
    // The newest stamp its list has shown or given: a message written here
    // is stamped after it. Raised by every message listed; its own lock.
    SubSecondCounter stampOrder;

private:
    mutable QMutex membersGuard;
    // The group tag, sealed and as text: set by the GUI and the console,
    // read by every save (any thread). Under tagGuard, taken last, nothing
    // inside it; the core's seal and unseal run outside it.
    mutable QMutex tagGuard;
    QByteArray vGroupTagSec;
    QString vGroupTagText;
    // vGroupID as the row holds it (empty before the row exists). Under
    // databaseSemaphore: saves on several threads read and write it.
    QString storedGroupId;

    PeltoConvo();
    void loadMembers();
    using Columns = QVector<QPair<QString, QVariant>>;
    // The row's columns as this object holds them, "_id" and the plug-in
    // values aside; "vGroupID" first.
    Columns columnValues() const;
    // Writes the existing row "_id=<id>" under databaseSemaphore; false,
    // leaving the object modified, when no row was written.
    bool updateRow();
    void insertMemberRows();
    void saveAndAnnounce();
    // messages(); with `afterEmptyLoad` it loads an empty list also after a
    // load that listed nothing or a cleanup that emptied it.
    PeltoNotifyList *listedMessages(bool afterEmptyLoad);
    void loadMessagesLocked();
    // Takes `expected` out of the message list, announced, when it is still
    // the object held under `msgId`; false otherwise.
    bool takeMessageIfHeld(const QString &msgId, PeltoMessage *expected);
    // A message whose time has come: destroyed (markDestroyed) and out of its
    // list, its rows and file still to be deleted. The cleanup holds it
    // (one reference) until they are.
    struct DueMessage
    {
        PeltoConvo *convo;
        PeltoMessage *message;
    };
    // Looks up the message under `key` and holds it; null when none is listed.
    PeltoMessage *holdListed(const QString &key);
    // The rule of the cleanup: an opened incoming message whose time is up,
    // a destroyed one, an expired outgoing one. Looks at no body file.
    static bool isDueForRemoval(PeltoMessage *message);
    // Deletes the rows and files of due messages and lets them go; deferred
    // while a cleaner pass is open. A batch whose delete does not commit is
    // split until every message that can go has gone; the others wait in
    // their conversations' pendingRemovals, which are due again at once, so
    // the next cleanup retries them.
    static void removeDueMessages(const QList<DueMessage> &due);
    // Takes this conversation's waiting removals (under cleanupLock).
    QList<DueMessage> takePendingRemovals();
    // Under cleanupLock: takes the listed messages whose time has come out
    // of the list, announced, and returns them held; forgets unopened ones
    // without body; sets nextExpiry from those that stay. Deletes nothing.
    QList<DueMessage> sweepListed();
    // retireMessages, kept for the end of the cleaner pass while one is
    // open: one posted disposal per pass.
    static void retireWithPass(const QList<PeltoMessage *> &gone);
    // Row ids of this conversation's messages that wait for their delete
    // (pending or kept back by a pass); under cleanupLock.
    QSet<int> rowsAwaitingRemoval() const;
    // What a cleaner pass keeps back until it ends, and the messages among
    // it; guarded by cleanupLock.
    static QList<DueMessage> deferredRemovals;
    static QSet<PeltoMessage *> deferredMessages;
    // Destroyed messages of this conversation, off the list, whose delete
    // did not commit yet; each held once. Guarded by cleanupLock.
    QList<PeltoMessage *> pendingRemovals;
    // The last load listed nothing, or a cleanup emptied the list. Written
    // under cleanupLock; read without it, so that opening such a
    // conversation never waits for a pass.
    std::atomic<bool> loadedEmpty{false};

    static void fillCache();
    // The same, with the fill's lock held by the caller.
    static void fillCacheLocked();
    static PeltoConvo *lookUpByVGroupId(const QString &vGroupID, bool hold);
    static void putInCache(PeltoConvo *convo);
};

// Emits changedItem for the conversation on the convo cache, filling it first
// when empty. No semaphore may be held by the caller.
void announceConvoChanged(PeltoConvo *convo);

} // namespace PeltoCore

#endif
