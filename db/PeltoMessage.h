#ifndef PELTOMESSAGE_H
#define PELTOMESSAGE_H

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "db/PeltoDBObject.h"

#include <atomic>

class QSqlQuery;
class QSqlRelationalTableModel;

namespace PeltoCore {

class PeltoConvo;
class PeltoError;
class PeltoUser;

// One decoded attachment: its kind (PeltoUtil::attachmentTypeForData) and bytes.
struct PeltoAttachmentRecord
{
    qint32 kind = -1;
    QByteArray bytes;
};

// A stored message: one row of "Pelto_Message" ("class" 1 incoming, 2
// outgoing), its encrypted body in "<fileName>.pel" in the data directory,
// the content decoded from it on demand, and its error rows.
//
// Not a QObject: a message belongs to its conversation's message list, and
// whichever thread holds it uses it (GUI, service threads, the conversation
// cleaner). Its content (body bytes in memory, the cached text, what was
// decoded) and its decode state are read and written only under the
// message's contentGuard, through the members below; its IDs (which the
// send's completion changes while rows and the cleaner read them) only under
// idGuard, through msgId(), fileName() and the like; an incoming message's
// sealed meta values only under fieldGuard (see PeltoInbox). Flags that
// change once it is listed are atomics; the plain fields below are set
// before it is listed and only read afterwards. Row writes take
// databaseSemaphore; the list and cache semaphores are never held here
// while databaseSemaphore is taken.
class PeltoMessage : public PeltoDBObject
{
public:
    PeltoMessage();
    ~PeltoMessage() override;

    virtual int setDestructTime(int time) = 0;
    virtual void setMsgId(const QString &id);
    // The key of the message in its list and the core (an outgoing message's
    // temporary ID until the server's arrives). A copy: any thread.
    virtual QString msgId() const;
    // The server's message ID and the local one as stored (empty while an
    // outgoing message awaits the server). Copies: any thread.
    QString serverMsgId() const;
    QString localMsgId() const;
    // Writes both at once under the guard.
    void setIds(const QString &serverId, const QString &localId);
    // deleteMessage, then the listed object of this message leaves its
    // conversation's list (deletedItem) and the list's reference is dropped
    // behind the notifications queued for it. A caller that goes on using a
    // listed message afterwards holds it first (hold/drop); an object that
    // was never listed stays its caller's. False when the delete did not
    // commit: the message is then left as it was, listed and whole.
    virtual bool remove();
    // Deletes the error rows, the row and the body file; see deleteMessages.
    virtual bool deleteMessage();
    virtual int open();
    virtual bool isIncoming() const;
    virtual QString senderText() = 0;
    virtual QString fileName() const;
    virtual int expiryTime() = 0;

    // 0 unopened without body, 1 unopened with body, 2 opened or unreadable,
    // 3 destroyed, 4 deleted; meaningful for incoming messages.
    virtual int openState();
    virtual int secondsLeft();
    virtual bool isExpired();
    virtual PeltoUser *sender();
    // Drops the decoded content and the body bytes in memory, and closes the
    // core's decode context (when decodes run, as the last of them ends).
    virtual void dropContent();
    // Its time has come: the decoded content goes, and from now on nothing
    // decodes it or reads its body file, whether or not its rows are deleted
    // yet (a delete that does not commit is retried later). Any thread.
    void markDestroyed();
    bool isDestroyed() const { return destroyedFlag.load(); }

    // The send has its answer: the core's decode context closes (as above);
    // a delivered message also drops its decoded content and body bytes in
    // memory (the file stays). Any thread.
    void finishSend(bool delivered);

    // --- Body file ------------------------------------------------------------------
    QByteArray encryptedBody();
    // The body bytes to keep in memory (written to the file by writeBodyFile);
    // ignored once destroyed.
    void setEncryptedBody(const QByteArray &body);
    bool bodyInMemory() const;
    // False when the file could not be written completely.
    bool writeBodyFile();
    bool hasBody();
    void removeBodyFile();
    // "<data directory>/<fileName>.pel", or empty when the file name is not a
    // plain name of letters, digits, "_" and "-" (names come from the server).
    QString bodyFilePath() const;
    static bool isSafeFileName(const QString &name);

    // --- Decoded content ----------------------------------------------------------
    // Empty once the message is destroyed (markDestroyed).
    QString bodyText();
    QByteArray audioBody();
    QList<PeltoAttachmentRecord> attachments();
    // The text kept from the last decode (or set below), decoding nothing.
    QString decodedText() const;
    // Content known without decoding (a notice the download writes, a
    // test's); with `open` later reads take it as decoded and never ask the
    // core. Ignored once destroyed.
    void setDecodedText(const QString &text);
    void setDecoded(const QString &text, const QList<PeltoAttachmentRecord> &attachments, bool open);
    // A received notice's text in place of its body's: kept as decoded and
    // sealed as the cached text (the stored "bodyText" a row decodes), so a
    // drop of what was decoded, a later opening and a new load show it too.
    // False when it could not be sealed: then it is kept as decoded only.
    // Ignored once destroyed. Any thread.
    bool setNoticeText(const QString &text);
    bool isDecodeOpen() const;
    // The core's status of the last decode step.
    int decodeStatus() const;

    // --- Errors ---------------------------------------------------------------------
    // New error objects of this message, owned by the caller.
    QList<PeltoError *> errors();
    void clearErrors();

    // --- Rows -------------------------------------------------------------------------
    static QSqlRecord newRecord();
    static QSqlRelationalTableModel *tableModel();
    // Saves every message in one transaction; true when all were written.
    static bool saveAll(const QList<PeltoMessage *> &messages);
    // The columns that the loaders select, in row order.
    static QString selectColumns();
    // A message of the row's class read from a query positioned on a row
    // selected with selectColumns(); owned by the caller.
    static PeltoMessage *fromQuery(const QSqlQuery &query, PeltoConvo *convo);
    // Deletes the rows and error rows of these messages in one transaction;
    // only once it has committed are the objects marked deleted, their error
    // objects dropped and their body files removed. False when it did not
    // commit: nothing was changed. The objects stay alive.
    static bool deleteMessages(const QList<PeltoMessage *> &messages);

    static void purgeExpiredMessages();
    // Deletes every row of that message ID with its errors and body file. A
    // listed object of it leaves its list and is freed only behind the
    // notifications queued for it (PeltoConvo::retireMessages). Any thread.
    static void deleteByMsgId(const QString &msgId);
    static QString dateSeparatorText(PeltoMessage *message, PeltoMessage *previous);
    static QString dateSeparatorText(PeltoMessage *message, PeltoMessage *previous, const QDate &today);

    // The stamp the list sorts by (second, then msec). Set before the
    // message is listed; afterwards an outgoing message's changes on the
    // send's thread when it takes the server's stamp (or is placed after
    // one): atomics, and changedItem follows so a row reads both again.
    std::atomic<qint32> timestamp{0};
    std::atomic<qint32> msec{0};
    // Set before the message is listed (load, check, download, addMessage),
    // read-only afterwards:
    QString groupId;          // copy of the conversation's vGroupID
    // The class code the sender signed (as loaded, the one stored); the
    // core's checks read this one.
    QString type;
    // A received notice shown and stored as a text: set once by its
    // download after it is listed, hence atomic.
    std::atomic<bool> shownAsText{false};
    // The class code the rows, the console and the store go by: `type`, as
    // a text when shownAsText. A copy: any thread.
    QString shownType() const;
    // The "bodyText" column, the core's cached text: set directly only before
    // the message is shared; afterwards through cachedBodyText/setCachedBodyText.
    QByteArray bodyTextData;
    PeltoConvo *convo = nullptr; // not owned; set before it is listed
    // Set by the opening thread, cleared by the state sync: atomic.
    std::atomic<bool> needsSync{false};
    // Owned. Once listed, filled and replaced only on the GUI thread (the
    // rows, and what a send posts there); freed with the message.
    QList<PeltoError *> errorList;

protected:
    using Columns = QVector<QPair<QString, QVariant>>;
    // The row's values, in column order; "class" included.
    virtual Columns columnValues() const = 0;
    // Reads the class's own columns from a row selected with selectColumns().
    virtual void readColumns(const QSqlQuery &query) = 0;
    // The shared columns of both classes.
    void readSharedColumns(const QSqlQuery &query, PeltoConvo *convo);
    int convoRowId() const;
    // The save of both classes: one INSERT or UPDATE under databaseSemaphore.
    bool saveMessageRow();
    // Opens the core's decode context for this message.
    virtual int openDecodeCtx(const QByteArray &body) = 0;
    // The core opened a decode context of this message under `id`: it is
    // closed under that ID, whatever the message's ID becomes.
    void noteDecodeCtx(const QString &id);
    // The ID the message's decode context is read under: the one last
    // opened, or msgId() when none is.
    QString decodeCtxId() const;
    QByteArray cachedBodyText() const;
    void setCachedBodyText(const QByteArray &text);
    // An opening's copy of the body's text, which a notice's text keeps out.
    void setUnlockedBodyText(const QByteArray &text);

    // One decode under way, from before its open to after its last read of
    // the core's decode context: while any runs, a drop leaves the closing of
    // the context to the last one, so none is closed between another
    // thread's open and its reads. Nests (an open that unlocks is one too).
    class DecodeUse
    {
    public:
        explicit DecodeUse(PeltoMessage *message);
        ~DecodeUse();
        DecodeUse(const DecodeUse &) = delete;
        DecodeUse &operator=(const DecodeUse &) = delete;

    private:
        friend class PeltoMessage;
        PeltoMessage *const message;
        quint32 resetsAtStart;
        bool opened = false;
    };
    // Opens the decode context unless open already (open(), outside the
    // guard: an incoming message's open writes rows). The open counts only
    // when no drop came since the use began and the message lives on.
    int openForDecode(DecodeUse &use);
    // The open made in `use` is now the message's (unless dropped meanwhile).
    void keepOpened(const DecodeUse &use);
    // A message left locked after its download: the decode context closes,
    // and the body bytes go from memory when `bodyOnFile`.
    void closeUnopened(bool bodyOnFile);

    // Guards the IDs below (and the outgoing message's temporary ID). Taken
    // last, inside any other lock, contentGuard too; nothing is taken inside
    // it. Objects not yet shared may fill the IDs directly.
    mutable QMutex idGuard;
    QString msgID;   // the server's
    QString msgIDs;  // the local one, the body file's name

    // Guards an incoming message's sealed meta values and recipients once
    // it is shared: copies are read under it, values written whole. Taken
    // last like idGuard, never together with it; nothing is taken inside it.
    mutable QMutex fieldGuard;

    // Column positions of selectColumns().
    enum Column {
        ColId, ColMsgID, ColMsgIDs, ColClass, ColTimestamp, ColMsec, ColType, ColConvo,
        ColVerifiedSender, ColCleanup, ColSenderAppID, ColSenderUserID, ColBodyText, ColCh,
        ColTtl, ColUl, ColBEnc, ColTMsgID, ColOttl, ColNeedsSync, ColPlugin0
    };

private:
    // Runs the row's INSERT or UPDATE with the store's held statements.
    bool writeRow();
    QString decodeBodyText(DecodeUse &use);
    // Under contentGuard:
    bool isCurrent(const DecodeUse &use) const;
    void closeDecodeLocked();
    // Closes the contexts in decodeCtxIds, all of them or all but the last.
    void closeDecodeCtxsLocked(bool keepLast);
    void clearDecodedLocked();

    std::atomic<bool> destroyedFlag{false};
    // Guards everything below, and bodyTextData once the message is shared.
    // Taken last: inside it only the core's own lock is taken
    // (closeDecodeCtx), no other lock, and no signal is emitted.
    mutable QMutex contentGuard;
    QByteArray encryptedBodyData;
    QString decodedTextData;
    QByteArray decodedAudio;
    QList<PeltoAttachmentRecord> attachmentList;
    bool decodeOpen = false;
    // The cached text is a notice's (setNoticeText).
    bool cachedTextIsNotice = false;
    // Under contentGuard, as decodeOpen: every ID the core may hold a decode
    // context of this message under (an outgoing message's temporary ID,
    // then the server's); the last is the one decodes read and an open
    // message keeps. Closes go by these, never by the current msgId().
    QStringList decodeCtxIds;
    qint32 lastDecodeStatus = 1;
    int decodesRunning = 0;
    // A drop came while decodes ran: the last one closes the contexts
    // (but the one kept, when a later decode opened it again).
    bool closeWhenIdle = false;
    // Counts the drops: a decode keeps nothing it made across one.
    quint32 resets = 0;
};

} // namespace PeltoCore

#endif
