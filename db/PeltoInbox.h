#ifndef PELTOINBOX_H
#define PELTOINBOX_H

#include <QList>

#include <memory>

#include "PeltoCore.h"
#include "db/PeltoMessage.h"

namespace PeltoCore {

class PeltoApp;
class PeltoKeyPair;
class PeltoOutbox;

// An incoming message ("class" 1). Threads: see PeltoMessage. The opening
// thread writes its sealed meta values (`ttl`, `ch`, `bEnc`, `ul`) and
// recipients while the cleaner, rows and saves read them: they are read as
// copies and written only under fieldGuard. The destruct time cache, the
// sender, the verified-sender state and waitingForKey are atomics; the
// sender's IDs and checkFlag are set before the message is listed.
//
// Its destruct time lives sealed by the core in `ttl`; the decoded value is
// cached in memory (0 = not asked yet): -1 or below -3 locked, -2 opened
// without a time, -3 destroyed, above 0 the application-clock second at which
// it is destroyed.
class PeltoInbox : public PeltoMessage
{
public:
    PeltoInbox();
    // Loads the row with that id; the conversation is linked when given and
    // stored, otherwise found in the convo cache by the row's "convo".
    PeltoInbox(int rowId, PeltoConvo *convo);
    ~PeltoInbox() override;

    // A message of the last message check, not stored and without body.
    static PeltoInbox *PeltoInboxFromCheck(const QString &msgID, const QString &msgIDs, const QString &groupId,
                                           const QString &type, qint32 timestamp, qint32 msec,
                                           const QString &senderAppID, const QString &senderUserID,
                                           const QByteArray &ttl, const QByteArray &ul, bool checkFlag,
                                           qint32 verifiedSender);

    bool save() override;
    void emptyOperation() override;
    int setDestructTime(int time) override;
    bool remove() override;
    int open() override;
    bool isIncoming() const override;
    QString senderText() override;
    int expiryTime() override;
    int openState() override;
    // openState without looking for the body file: an unopened message is 1
    // whether or not its body is there. Enough to tell whether its time has
    // passed.
    int openStateByTime();
    int secondsLeft() override;
    PeltoUser *sender() override;

    // --- Storing a download ---------------------------------------------------------
    // Keeps the downloaded encrypted body, reads the message's meta data,
    // finds or makes its conversation, unlocks it when that is due, turns the
    // user's own message from another device into an outgoing one, and
    // stores the rest locked, with its body file. Returns the status of the
    // step that ended it (1 for success). A message that was stored (also
    // the outgoing one that replaces an own message) then belongs to its
    // conversation, and one that a conversation took and let go again on the
    // way had the list's reference dropped; only an object that no
    // conversation took stays the caller's. The caller holds this object
    // across the call when it reads it afterwards.
    int processDownload(const QByteArray &body, int unused = 0);
    // True once processDownload has handed this object to a conversation.
    bool storedInConvo() const { return convo != nullptr && id != -1 && !deleted; }

    // --- Opening ---------------------------------------------------------------------
    // Unlocks the message with the oldest stored key pair of the identifier
    // it names; with startCountdown also reads its destruct time on the
    // application clock, checks its integrity and its sender. 1 on success;
    // -19 (no key named), -16 (key missing or wrong), -26 (no recipients) or
    // the core's status.
    int unlock(bool startCountdown, int unused = 0);
    // Verifies the sender of an opened message; with drop, closes the decode
    // context and drops the decoded content afterwards. 0 when the message
    // now waits for the sender's keys, else 1.
    int checkSender(bool drop);
    PeltoApp *senderApp();

    // --- Core calls on this message (status out as the core gives it) -------------
    int decodeMeta();
    int unlockMeta(qint64 now);
    qint64 decodeCtxKeyId(const QString &id, int *status);
    int setDecodeCtxKey(const QString &id, PeltoKeyPair *key);
    int unlockDecodeCtx(const QString &id);
    // The message's recipients as the core lists them (saved as users).
    QList<PeltoUser *> recipientsFromCore(const QString &id, int *status);
    int checkHmac(const QString &id);
    int verifySender(PeltoApp *app);
    PeltoOutbox *convertToOutbox(const QString &id, qint32 time, const QString &typeText, int *status);
    static QString downloadRequest(const QString &id, int *status);
    static int checkDownloadReply(const QByteArray &reply);
    static QString ackOpenRequest(const QString &id, int destructTime, int *status);

    // Destroys the content once the time is up: decoded content, body and
    // body file go, and the core records the message as destroyed (-3).
    void selfDestruct();

    // The cached destruct time, asked from the core when not known yet; 0
    // with *status not 1 when the core cannot tell it.
    int destructTime(int *status);
    // Core calls on this message's meta record.
    int updateDestructTime(int time);
    int decodeDestructTime(int *status);
    // Copies of the sealed meta values (under fieldGuard): any thread.
    QByteArray sealedTtl() const;
    QByteArray sealedCh() const;
    QByteArray sealedBodyKey() const;
    QByteArray sealedUl() const;
    void setSealedTtl(const QByteArray &value);
    void setSealedCh(const QByteArray &value);
    // The recipients the core named at the last unlock; a copy.
    QList<PeltoUser *> recipientList() const;
    // The core's meta record of this message; freed by the caller with
    // freeInboxMetaStorage.
    PeltoInboxMetaStorage *metaStorage() const;

    std::atomic<PeltoApp *> senderAppObject{nullptr};  // not owned
    std::atomic<PeltoUser *> senderUser{nullptr};      // not owned
    QString senderAppID;
    QString senderUserID;
    std::atomic<qint32> destructTimeCache{0};
    bool checkFlag = false;
    std::atomic<qint32> verifiedSender{0};
    // Set by the key update manager's thread, read where the message goes.
    std::atomic<bool> waitingForKey{false};

protected:
    Columns columnValues() const override;
    void readColumns(const QSqlQuery &query) override;
    int openDecodeCtx(const QByteArray &body) override;

private:
    // Under fieldGuard once shared.
    QByteArray ch;
    QByteArray bEnc;
    QByteArray ttl;
    QByteArray ul;
    QList<PeltoUser *> recipients;  // not owned

    struct SealedValues
    {
        QByteArray ch, ttl, ul, bEnc;
    };
    // Copies of all four, taken at once under fieldGuard.
    SealedValues sealedValues() const;

    // Caches a destruct time just decoded, unless another thread set one
    // meanwhile, which is newer; returns the time that counts.
    int keepDecodedDestructTime(int time);

    int storeDownload(const QByteArray &body, int unused);
    // unlock() once the decode context is open: 1, or the status that
    // refused the opening.
    int unlockOpened(const DecodeUse &use, bool startCountdown);
    // The oldest key pair of the identifier that the core accepts for this
    // message, set on its decode context; null when none does.
    std::unique_ptr<PeltoKeyPair> takeFittingKeyPair(qint64 keyId);
};

} // namespace PeltoCore

#endif
