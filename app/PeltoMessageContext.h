#ifndef PELTOMESSAGECONTEXT_H
#define PELTOMESSAGECONTEXT_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "app/PeltoComposeReceiptData.h"
#include "app/PeltoMessageClass.h"
#include "db/PeltoMessage.h"

namespace PeltoCore {
class PeltoConvo;
class PeltoOutbox;
class PeltoUser;
}

// The client's side of one core encode context: it begins the context for a
// conversation, feeds it text, voice clip, attachments, recipients and time
// to live, turns the encoded message into a stored outbox, gets the post's
// receipt and takes the server's answer.
//
// A plain object owned by the send request that made it and used by one
// thread at a time (that request's). Every step leaves its core status in
// `status`; callers read it after each step. The core's encode context is
// never ended explicitly (the core bounds the open ones).
class PeltoMessageContext
{
public:
    // Begins the encode context for the conversation's group ID; without a
    // conversation nothing is begun and `status` is -2.
    PeltoMessageContext(const PeltoMessageClass &messageClass, PeltoCore::PeltoConvo *convo, qint32 ttl);
    ~PeltoMessageContext();
    PeltoMessageContext(const PeltoMessageContext &) = delete;
    PeltoMessageContext &operator=(const PeltoMessageContext &) = delete;

    // A context that encodes a stored outbox again: voice class when it has a
    // voice clip, otherwise text class with its text and attachments, with
    // its own time to live. The post keeps the outbox's post ID, so a repeat
    // of an earlier accepted post is answered with the first reply. An
    // outbox being sent gives a context that began nothing (status not 1).
    static PeltoMessageContext *fromOutbox(PeltoCore::PeltoOutbox *message, qint32 ttl);

    static QString beginEncode(int *holder, qint32 kind, const QString &groupId);
    int setText(const QString &text);
    int setAudio(const QByteArray &audio);
    int setTTL(qint32 seconds);
    int addAttachment(const QByteArray &bytes, qint32 kind, qint32 slot);
    int addRecipientToEncoder(PeltoCore::PeltoUser *user);
    // On success the user joins `recipients` and its device key cache is
    // cleared; `status` is left alone.
    int addRecipient(PeltoCore::PeltoUser *user);
    void clearRecipientAppKeys();
    int setOutboxId(const QString &tempMsgId);
    // New outbox of the encoded message (the caller's until added to its
    // conversation), or null; status into *holder.
    PeltoCore::PeltoOutbox *encodeGetOutbox(int *holder, qint64 unixTime);
    // The outbox, made on first success: its body file written and added to
    // the conversation. Null while the core makes none.
    PeltoCore::PeltoOutbox *outbox();
    PeltoComposeReceiptData *encodeReceipt(int *holder, qint64 unixTime);
    static QString postMessageResult(const QByteArray &reply, int *serverCode, int *holder);
    // The server's stamp of the accepted post; false when the reply has none.
    static bool postMessageStamp(const QByteArray &reply, qint64 *second, qint32 *msec);
    // The server's answer to the post: on acceptance the outbox takes the
    // server's ID and stamp, the conversation's next expiry follows and the
    // outbox is saved. Returns the server code; -2 without a receipt.
    int processPostResponse(const QByteArray &reply);
    int setBccMode(int mode);
    int removeAttachment(qint32 slot);
    int endEncode();

    qint32 status = 1;
    QList<PeltoCore::PeltoUser *> recipients; // not owned
    qint32 kind = 0;
    char classCode[2] = {'x', 'x'};
    qint32 ttl = 0;
    QList<PeltoCore::PeltoAttachmentRecord> attachments;
    QString text;
    QByteArray audio;
    PeltoComposeReceiptData *receipt = nullptr; // owned by the send request
    QString encodeContextId;
    // Its conversation's, held while this context lives; this context's own
    // when no conversation listed it. Dropped, never deleted.
    PeltoCore::PeltoOutbox *outboxObject = nullptr;
    PeltoCore::PeltoConvo *convo = nullptr;         // not owned
    // When the message was written: the application clock's second (the
    // server's time) and its order, after everything its conversation has
    // shown. An outbox made only once the recipients are validated is
    // stamped with them, so it keeps its place before later messages.
    qint64 writtenAt = 0;
    qint32 writtenOrder = 0;

private:
    // The outbox takes the server's stamp of its post, as every recipient
    // lists it; the messages of ours written after it that still wait for
    // theirs move after it where they would sort before it.
    void takeServerStamp(const QByteArray &reply);
};

#endif
