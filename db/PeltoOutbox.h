#ifndef PELTOOUTBOX_H
#define PELTOOUTBOX_H

#include "PeltoCore.h"
#include "db/PeltoMessage.h"

namespace PeltoCore {

// An outgoing message ("class" 2). Until the server accepts it, it is keyed
// and its body file named by the temporary ID; afterwards by the server's ID
// and the obscured ID. Threads: see PeltoMessage; `sending` and `cleanup`
// are read by the cleaner and the rows while the send's thread writes them.
class PeltoOutbox : public PeltoMessage
{
public:
    PeltoOutbox();
    ~PeltoOutbox() override;

    bool save() override;
    void emptyOperation() override;
    int setDestructTime(int time) override;
    void setMsgId(const QString &serverId) override;
    // The server's ID of a copy written on another device, whose end (set
    // before it is listed) stays: no countdown starts here.
    void setCopyServerId(const QString &serverId);
    QString msgId() const override;
    QString fileName() const override;
    QString senderText() override;
    int expiryTime() override;
    bool isExpired() override;

    // The core's meta record for opening; freed by the caller with freePeltoOutboxMeta.
    PeltoOutboxMeta *metaStorage() const;

    // Copies under idGuard: any thread.
    QString tempMsgId() const;
    // Not accepted by the server yet: keyed and named by the temporary ID.
    bool awaitsServerId() const;
    void setTempMsgId(const QString &id);

    std::atomic<qint32> cleanup{0};
    qint32 ottl = 0;
    std::atomic<bool> sending{false};

protected:
    Columns columnValues() const override;
    void readColumns(const QSqlQuery &query) override;
    int openDecodeCtx(const QByteArray &body) override;

private:
    // Takes the server's ID in place of the temporary one: the list's key,
    // the row's IDs and the body file's name. False when it has none to give
    // up (already accepted, no body, deleted).
    bool takeServerId(const QString &serverId);

    QString tMsgID;  // under idGuard
};

} // namespace PeltoCore

#endif
