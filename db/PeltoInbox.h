#ifndef PELTOINBOX_H
#define PELTOINBOX_H

#include <QList>

#include "PeltoCore.h"
#include "db/PeltoMessage.h"

namespace PeltoCore {

class PeltoApp;

// An incoming message ("class" 1). Threads: see PeltoMessage.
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
    void remove() override;
    int open() override;
    bool isIncoming() const override;
    QString senderText() override;
    int expiryTime() override;
    int openState() override;
    int secondsLeft() override;
    PeltoUser *sender() override;

    // Destroys the content once the time is up: decoded content, body and
    // body file go, and the core records the message as destroyed (-3).
    void selfDestruct();

    // The cached destruct time, asked from the core when not known yet; 0
    // with *status not 1 when the core cannot tell it.
    int destructTime(int *status);
    // Core calls on this message's meta record.
    int updateDestructTime(int time);
    int decodeDestructTime(int *status);
    // The core's meta record of this message; freed by the caller with
    // freeInboxMetaStorage.
    PeltoInboxMetaStorage *metaStorage() const;

    QByteArray ch;
    QByteArray bEnc;
    PeltoApp *senderAppObject = nullptr;  // not owned
    PeltoUser *senderUser = nullptr;      // not owned
    QString senderAppID;
    QString senderUserID;
    QByteArray ttl;
    qint32 destructTimeCache = 0;
    QByteArray ul;
    bool checkFlag = false;
    qint32 verifiedSender = 0;
    QList<PeltoUser *> recipients;        // not owned
    bool waitingForKey = false;

protected:
    Columns columnValues() const override;
    void readColumns(const QSqlQuery &query) override;
    int openDecodeCtx(const QByteArray &body) override;
};

} // namespace PeltoCore

#endif
