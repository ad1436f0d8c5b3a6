#ifndef PELTOMESSAGE_H
#define PELTOMESSAGE_H

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSqlRecord>
#include <QString>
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
// Not a QObject and not locked: a message belongs to its conversation's
// message list, and its fields are used by whichever thread holds it (GUI,
// service threads, the conversation cleaner). Row writes take
// databaseSemaphore; the list and cache semaphores are never held here
// while databaseSemaphore is taken.
class PeltoMessage : public PeltoDBObject
{
public:
    PeltoMessage();
    ~PeltoMessage() override;

    virtual int setDestructTime(int time) = 0;
    virtual void setMsgId(const QString &id);
    virtual QString msgId() const;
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
    // Drops the decoded content and the body (memory and file).
    virtual void dropContent();
    // Its time has come: the decoded content goes, and from now on nothing
    // decodes it or reads its body file, whether or not its rows are deleted
    // yet (a delete that does not commit is retried later). Any thread.
    void markDestroyed();
    bool isDestroyed() const { return destroyedFlag.load(); }

    // --- Body file ------------------------------------------------------------------
    QByteArray encryptedBody();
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

    QString msgID;
    QByteArray encryptedBodyData;
    QString groupId;          // copy of the conversation's vGroupID
    qint32 timestamp = 0;
    qint32 msec = 0;
    QString type;
    QByteArray bodyTextData;  // the "bodyText" column: the core's cached text
    QString decodedText;
    bool decodeOpen = false;
    QByteArray decodedAudio;
    QList<PeltoAttachmentRecord> attachmentList;
    qint32 decodeStatus = 1;
    PeltoConvo *convo = nullptr; // not owned
    QString msgIDs;
    bool needsSync = false;
    QList<PeltoError *> errorList; // owned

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
    // Wipes and drops the decoded content.
    void clearDecoded();

    // Column positions of selectColumns().
    enum Column {
        ColId, ColMsgID, ColMsgIDs, ColClass, ColTimestamp, ColMsec, ColType, ColConvo,
        ColVerifiedSender, ColCleanup, ColSenderAppID, ColSenderUserID, ColBodyText, ColCh,
        ColTtl, ColUl, ColBEnc, ColTMsgID, ColOttl, ColNeedsSync, ColPlugin0
    };

private:
    // Runs the row's INSERT or UPDATE with the store's held statements.
    bool writeRow();
    QString decodeBodyText();

    std::atomic<bool> destroyedFlag{false};
    // Guards the decoded content and the body bytes while a decode stores
    // them (only while the message is not destroyed) and the cleanup wipes
    // them. Taken alone: nothing else is locked
    // inside it.
    mutable QMutex contentGuard;
};

} // namespace PeltoCore

#endif
