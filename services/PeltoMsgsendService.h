#ifndef PELTOMSGSENDSERVICE_H
#define PELTOMSGSENDSERVICE_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include "app/PeltoComposeReceiptData.h"
#include "app/PeltoMessageClass.h"
#include "db/PeltoMessage.h"
#include "services/PeltoService.h"

class PeltoMessageContext;
class QNetworkReply;

namespace PeltoCore {
class PeltoConvo;
class PeltoOutbox;
}

// Carries one outgoing message to the server ("/postMessage.php"). The
// constructor encodes the message and stores it as an outbox at once, so the
// conversation shows it before anything is sent. When it runs it waits for
// its turn in the send queue, checks the message, has the recipients' devices
// validated, gets the core's receipt, posts it and hands the reply back to
// the core. Every refusal is stored as an error row of the outbox. An outbox
// deleted before it is posted is not sent.
//
// Sends take their turns in the order they were submitted; one that is built
// but never submitted holds no place in the line.
//
// Threads: built in the requester's thread (the outbox row is made there);
// from submit() on, serviceExecute and every slot run in the service's own
// thread, which blocks while it waits for its turn. The requester reads the
// results after serviceExecuteDone. Once the send is over and reported
// (requestDone, in its own thread) it hands the turn to the next sender; one
// that never got so far leaves the line in its destructor (reaper thread).
class PeltoMsgsendService : public PeltoService
{
    Q_OBJECT

public:
    // Withdrawn: the outbox was deleted before it went out; nothing was sent
    // and no error row is left.
    enum SendState { New = 0, Validating = 1, Validated = 2, Sent = 3, Failed = 4, Withdrawn = 5 };

    // A text message with up to three attachments; ttl 0 takes the account's
    // default time to live.
    PeltoMsgsendService(PeltoCore::PeltoConvo *convo, const QString &text,
                        const QList<PeltoCore::PeltoAttachmentRecord> &attachments, int ttl, bool clearSendingOnExit);
    ~PeltoMsgsendService() override;

    // A key verification response with its one attachment.
    static PeltoMsgsendService *PeltoMsgsendServiceWithAttachment(PeltoCore::PeltoConvo *convo, const QString &text,
                                                                  const PeltoCore::PeltoAttachmentRecord *attachment,
                                                                  int ttl, bool clearSendingOnExit);
    // A voice clip.
    static PeltoMsgsendService *PeltoMsgsendServiceForAudio(PeltoCore::PeltoConvo *convo, const QByteArray &audio,
                                                            int ttl, bool clearSendingOnExit);
    // A key verification request of class `cls`.
    static PeltoMsgsendService *PeltoMsgsendServiceForKeyVerification(const PeltoMessageClass &cls,
                                                                      PeltoCore::PeltoConvo *convo,
                                                                      bool clearSendingOnExit);
    // A stored outbox sent again under its first post ID, so a repeat of an
    // accepted post is not delivered twice.
    static PeltoMsgsendService *PeltoMsgsendServiceForResend(PeltoCore::PeltoOutbox *outbox, bool clearSendingOnExit);

    // The account's default time to live, -1 without a session; installed by
    // the session context.
    static std::function<qint32()> accountDefaultTtl;

    bool setText(const QString &text);
    bool setAudio(const QByteArray &audio);
    // The outbox this service sends, or null when the core made none.
    PeltoCore::PeltoOutbox *outbox() const;

    PeltoCore::PeltoConvo *convo = nullptr; // not owned
    PeltoMessageClass messageClass;
    PeltoMessageContext *context = nullptr; // owned
    PeltoComposeReceiptData *receipt = nullptr; // owned; the context holds the same
    qint32 sendState = New;
    bool clearSendingOnExit = false;
    // Set by a requester to send to the accepted recipients although others
    // were refused.
    bool sendToAccepted = false;
    qint32 refusedCount = 0;

signals:
    void usersValidated();
    void userValidateFailed();

public slots:
    void serviceExecute(PeltoService *svc) override;
    void requestDone(PeltoService *svc) override;
    void userValidateDone(PeltoService *validator);
    void onResponse(QNetworkReply *thereply, QByteArray bytes);
    void onError(QNetworkReply *thereply, QByteArray bytes);
    void sendMessage();
    void validateFailed();

protected:
    // Takes the send's place at the end of the send queue.
    void submitting() override;

private:
    PeltoMsgsendService(const PeltoMessageClass &cls, PeltoCore::PeltoConvo *convo, int ttl, bool clearSendingOnExit);
    PeltoMsgsendService(PeltoCore::PeltoOutbox *outbox, bool clearSendingOnExit);
    void finishConstruction();
    QList<PeltoCore::PeltoUser *> recipientUsers() const;
    void addStoredRecipients();
    void recordFailure(int code, const QString &text);
    void setSending(bool on);
    void finish();
    // True, with the send ended as Withdrawn, when the outbox was deleted.
    bool endIfWithdrawn();
    void disconnectPair();
    static int ttlOrDefault(int ttl);

    bool enteredQueue = false;
};

#endif
