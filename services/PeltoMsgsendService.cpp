/*
 * Sends one message: builds its content into a message context, turns that into a stored outbox,
 * checks the recipients and posts the encoded result. The constructors and factories fill the
 * context first and end with finishConstruction, because the outbox is made from what the context
 * holds then. Once submitted, the service takes a place in the shared send queue; serviceExecute
 * waits for its turn and starts a validator, whose report leads through userValidateDone to
 * sendMessage or validateFailed. onResponse or onError settles the post. sendState records how far
 * the send came, and the outbox's sending mark and the queue place must both be given back at the
 * end.
 */
#include "services/PeltoMsgsendService.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSemaphore>

#include <memory>

#include "PeltoWire.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoMessageContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoError.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoSessionLinks.h"
#include "db/PeltoSessionManagers.h"
#include "db/PeltoUser.h"
#include "services/MessageSendQueue.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoUserValidatorService.h"

namespace {

// Attachments above this many bytes in total are never posted.
constexpr qint64 largestMessageBytes = 5000000;
// Given to setTTL for key verification messages, in place of the account's default.
constexpr qint32 keyVerificationTtl = 86400;

// The position must be one of the table's indices, since at() does not accept one outside the
// list. The reference is to the table's own entry, not to a copy.
const PeltoMessageClass &tableClass(int position)
{
    return *messageClassTable().at(position);
}

// The addRecipient results that are stored under their own code, with a text naming the user.
// Other failures are stored as -2 with a general upload text: -33 stays -33, while -7 becomes -2.
bool refusalKeepsItsCode(int result)
{
    return result == -34 || result == -33 || result == -31;
}

} // namespace

// Empty until someone installs a function; ttlOrDefault then answers -1 for a message without a
// chosen time.
std::function<qint32()> PeltoMsgsendService::accountDefaultTtl;

// Zero means that no time was chosen. A ttl of 30 stays 30; 0 becomes whatever accountDefaultTtl
// returns, or -1 when none is installed. Passing a nonzero result through a second time changes
// nothing, so callers may resolve it before the constructor does.
int PeltoMsgsendService::ttlOrDefault(int ttl)
{
    if (ttl != 0)
        return ttl;
    return accountDefaultTtl ? accountDefaultTtl() : -1;
}

// Makes the context only: no content, no outbox, and the ttl is taken as given. Whoever uses it
// must add the content and then call finishConstruction. Unlike the check and download services it
// takes no permit here; the send queue orders the messages instead.
PeltoMsgsendService::PeltoMsgsendService(const PeltoMessageClass &cls, PeltoCore::PeltoConvo *convo_, int ttl,
                                         bool clearSendingOnExit_)
    : PeltoService(requestTimeoutMs)
    , convo(convo_)
    , messageClass(cls)
    , clearSendingOnExit(clearSendingOnExit_)
{
    context = new PeltoMessageContext(messageClass, convo, ttl);
}

// The stored outbox must not be null: its conversation and type are read in the initializer list,
// before the body runs.
PeltoMsgsendService::PeltoMsgsendService(PeltoCore::PeltoOutbox *stored, bool clearSendingOnExit_)
    : PeltoService(requestTimeoutMs)
    , convo(stored->convo)
    , messageClass(messageClassOf(stored->type))
    , clearSendingOnExit(clearSendingOnExit_)
{
    context = PeltoMessageContext::fromOutbox(stored, ttlOrDefault(0));
}

PeltoMsgsendService::PeltoMsgsendService(PeltoCore::PeltoConvo *convo_, const QString &text,
                                         const QList<PeltoCore::PeltoAttachmentRecord> &attachments, int ttl,
                                         bool clearSendingOnExit_)
    : PeltoMsgsendService(tableClass(MessageClassText), convo_, ttlOrDefault(ttl), clearSendingOnExit_)
{
    const qint32 chosenTtl = ttlOrDefault(ttl);
    setText(text);
    // The context's own ttl field follows only when the core accepted the value, so the two do not
    // drift apart.
    if (context->setTTL(chosenTtl) == 1)
        context->ttl = chosenTtl;
    // A refused attachment does not stop the loop. If the second of three is refused, the context
    // lists the first and third, added under the numbers 0 and 2, and errorText names number 1.
    for (int i = 0; i < attachments.size(); ++i) {
        const PeltoCore::PeltoAttachmentRecord &record = attachments.at(i);
        if (context->addAttachment(record.bytes, record.kind, i) == 1)
            context->attachments.append(record);
        else
            errorText = tr("Error adding attachment number ") + QString::number(i);
    }
    finishConstruction();
}

// The attachment is only read here and its record copied into the context, so the caller keeps its
// own. The service is returned even when the attachment was not added; errorText tells of it.
PeltoMsgsendService *PeltoMsgsendService::PeltoMsgsendServiceWithAttachment(
    PeltoCore::PeltoConvo *convo, const QString &text, const PeltoCore::PeltoAttachmentRecord *attachment, int ttl,
    bool clearSendingOnExit)
{
    const qint32 chosenTtl = ttlOrDefault(ttl);
    auto *service = new PeltoMsgsendService(tableClass(MessageClassKeyResponse), convo, chosenTtl, clearSendingOnExit);
    service->setText(text);
    if (service->context->setTTL(chosenTtl) == 1)
        service->context->ttl = chosenTtl;
    if (attachment && service->context->addAttachment(attachment->bytes, attachment->kind, 0) == 1)
        service->context->attachments.append(*attachment);
    else
        service->errorText = tr("Error adding attachment ");
    service->finishConstruction();
    return service;
}

PeltoMsgsendService *PeltoMsgsendService::PeltoMsgsendServiceForAudio(PeltoCore::PeltoConvo *convo,
                                                                      const QByteArray &audio, int ttl,
                                                                      bool clearSendingOnExit)
{
    const qint32 chosenTtl = ttlOrDefault(ttl);
    auto *service = new PeltoMsgsendService(tableClass(MessageClassVoice), convo, chosenTtl, clearSendingOnExit);
    service->setAudio(audio);
    if (service->context->setTTL(chosenTtl) == 1)
        service->context->ttl = chosenTtl;
    // The clip has to be in the context by now, because this call builds the outbox from it.
    service->finishConstruction();
    return service;
}

PeltoMsgsendService *PeltoMsgsendService::PeltoMsgsendServiceForKeyVerification(const PeltoMessageClass &cls,
                                                                                PeltoCore::PeltoConvo *convo,
                                                                                bool clearSendingOnExit)
{
    auto *service = new PeltoMsgsendService(cls, convo, ttlOrDefault(0), clearSendingOnExit);
    // Replaces the account default handed to the constructor; if the core refuses this value, that
    // default stays in the context's field.
    if (service->context->setTTL(keyVerificationTtl) == 1)
        service->context->ttl = keyVerificationTtl;
    service->setText(QStringLiteral("This is a key verification message"));
    service->finishConstruction();
    return service;
}

// Sets no content: the context was made from the stored outbox. finishConstruction builds another
// outbox only if that context came without one.
PeltoMsgsendService *PeltoMsgsendService::PeltoMsgsendServiceForResend(PeltoCore::PeltoOutbox *stored,
                                                                       bool clearSendingOnExit)
{
    auto *service = new PeltoMsgsendService(stored, clearSendingOnExit);
    service->finishConstruction();
    return service;
}

// The conversation's members followed by the user's own account, so two members give three
// entries. Without a conversation only the own account is left, and without that the list is
// empty.
QList<PeltoCore::PeltoUser *> PeltoMsgsendService::recipientUsers() const
{
    QList<PeltoCore::PeltoUser *> users;
    if (convo)
        users = convo->memberList();
    if (PeltoCore::PeltoUser *self = PeltoCore::PeltoUser::selfUser())
        users.append(self);
    return users;
}

void PeltoMsgsendService::addStoredRecipients()
{
    // The core encodes the stored message for devices; until the validation
    // names the current ones, those stored with the recipients stand in.
    for (PeltoCore::PeltoUser *user : recipientUsers()) {
        if (!user)
            continue;
        PeltoUserStorage *storage = PeltoCore::PeltoUser::toUserStorageWithApps(user, user->devices());
        if (!storage)
            continue;
        // The ID names the encode context that the devices are added to, which ties them to this
        // message and not to another one being built.
        CFStringRef idCF = cfStringFromString(context->encodeContextId);
        activeSessionEncodeAddRecipient(activeSessionHandle(), storage, idCF);
        releaseCFValues({idCF});
        PeltoUserStorageFree(&storage);
    }
}

void PeltoMsgsendService::finishConstruction()
{
    // The core builds the outbox now: its body file is written and the
    // conversation shows it. A message none of whose recipients has a stored
    // device gets its outbox once they are validated.
    if (!context->outboxObject && context->status == 1) {
        addStoredRecipients();
        // A failed early build may leave an error in the context's status. Putting back the value
        // from before, which is 1 here, keeps the second attempt in sendMessage possible, as that
        // runs only while the status is 1.
        const qint32 status = context->status;
        if (!context->outbox())
            context->status = status;
    }
    receipt = nullptr;
    sendState = New;
    type = 2;
    sendToAccepted = false;
    refusedCount = 0;
}

void PeltoMsgsendService::submitting()
{
    // Its place in the line is the order in which it was submitted.
    messageSendQueue.enter(this);
    // Remembers that a place is owed back to the queue. requestDone returns it normally, the
    // destructor when requestDone never did.
    enteredQueue = true;
}

PeltoMsgsendService::~PeltoMsgsendService()
{
    // Has to come before the context is deleted, since outbox() reads the pointer through it.
    if (clearSendingOnExit && outbox())
        setSending(false);
    if (enteredQueue)
        messageSendQueue.finishTurn(this);
    // The context holds the same receipt; it is freed once, here.
    if (context)
        context->receipt = nullptr;
    delete context;
    delete receipt;
}

// Null until the core has built the outbox, which may be as late as sendMessage; callers have to
// test it.
PeltoCore::PeltoOutbox *PeltoMsgsendService::outbox() const
{
    return context ? context->outboxObject : nullptr;
}

bool PeltoMsgsendService::setText(const QString &text)
{
    if (messageClass != tableClass(MessageClassText) && messageClass != tableClass(MessageClassKeyRequest)) {
        errorText = tr("Cannot add text to this kind of message");
        return false;
    }
    // Empty text counts as success and leaves the context untouched, so a message may consist of
    // attachments alone.
    if (text.isEmpty())
        return true;
    if (context->setText(text) == 1) {
        context->text = text;
        return true;
    }
    context->text.clear();
    errorText = tr("Problem setting the text field for the message");
    return false;
}

bool PeltoMsgsendService::setAudio(const QByteArray &audio)
{
    if (messageClass != tableClass(MessageClassVoice)) {
        errorText = tr("Cannot add audio clip to this kind of message");
        return false;
    }
    if (context->setAudio(audio) == 1) {
        context->audio = audio;
        return true;
    }
    context->audio.clear();
    errorText = tr("Problem setting the audion clip for the message");
    return false;
}

// Marks the outbox and has the conversation's list refresh its row. Does nothing while there is no
// outbox, so sendMessage has to repeat the call once it has built one.
void PeltoMsgsendService::setSending(bool on)
{
    PeltoCore::PeltoOutbox *message = outbox();
    if (!message)
        return;
    message->sending = on;
    if (message->convo && PeltoSessionLinks::account())
        emit message->convo->messages()->changedItem(message);
}

// Stores the error with the outbox and sets the state to Failed, but does not report the end: the
// caller still has to call finish or emit userValidateFailed. It may run several times in one
// send, once for each refused recipient. A removed outbox gets no stored error.
void PeltoMsgsendService::recordFailure(int code, const QString &text)
{
    PeltoCore::PeltoOutbox *message = outbox();
    if (message && !message->deleted) {
        PeltoCore::PeltoError error;
        error.setAndSave(code, text, message, nullptr);
    }
    // Not sent: the core keeps no decode context of it.
    if (message)
        message->finishSend(false);
    sendState = Failed;
    setSending(false);
}

// Requesters read the outcome after this signal, so sendState, success and errorText must be set
// before the call.
void PeltoMsgsendService::finish()
{
    emit serviceExecuted(this);
}

// Ends the send when its outbox was removed meanwhile. On true the end has already been reported,
// and the caller must return at once or it would be reported twice. It is asked before the start,
// after the validation and last just before the post.
bool PeltoMsgsendService::endIfWithdrawn()
{
    PeltoCore::PeltoOutbox *message = outbox();
    if (!message || !message->deleted)
        return false;
    errorText.clear();
    sendState = Withdrawn;
    success = false;
    setSending(false);
    finish();
    return true;
}

void PeltoMsgsendService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    // The answer replaces the flag set in submitting: when no turn was given, there is none to
    // hand back later.
    enteredQueue = messageSendQueue.waitForTurn(this);
    if (sendState != New)
        return;
    // A queue closed at exit gives no turn: nothing is sent.
    if (!enteredQueue || loggingOut) {
        finish();
        return;
    }
    if (endIfWithdrawn())
        return;
    PeltoCore::PeltoOutbox *message = outbox();
    // Must be tested before setSending(true) below, or the service would take its own mark for
    // that of another send.
    if (message && message->sending) {
        errorText = tr("This message is already being sent");
        finish();
        return;
    }
    // The server accepted it before and gave its ID; a new post would carry
    // a new post ID and deliver it a second time.
    if (message && !message->localMsgId().isEmpty()) {
        // Its content was read again to build the request: none stays.
        message->finishSend(true);
        sendState = Sent;
        success = true;
        finish();
        return;
    }
    setSending(true);

    qint64 total = 0;
    for (const PeltoCore::PeltoAttachmentRecord &record : qAsConst(context->attachments))
        total += record.bytes.size();
    // Only attachments count, not text or audio. The limit itself still passes: two of 2500000
    // bytes are sent, one byte more is refused.
    if (total > largestMessageBytes) {
        errorText = tr("The message is too large to send");
        recordFailure(0, errorText);
        finish();
        return;
    }

    sendState = Validating;
    const QList<PeltoCore::PeltoUser *> recipients = recipientUsers();
    // Both outcomes are connected before the validator is submitted, so its report cannot come
    // before them.
    connect(this, &PeltoMsgsendService::usersValidated, this, &PeltoMsgsendService::sendMessage, Qt::UniqueConnection);
    connect(this, &PeltoMsgsendService::userValidateFailed, this, &PeltoMsgsendService::validateFailed,
            Qt::UniqueConnection);
    // The permit for the validator's type is taken here, not in its constructor, and this thread
    // blocks until one is free. After the submit this method returns; userValidateDone carries on.
    auto *validator = new PeltoUserValidatorService(recipients, PeltoSessionManagers::currentAppId());
    if (QSemaphore *limit = serviceLimit(validator->type))
        limit->acquire();
    connect(validator, &PeltoService::serviceExecuteDone, this, &PeltoMsgsendService::userValidateDone);
    connect(validator, &PeltoService::networkStatusSignal, this, &PeltoService::networkStatusSignal);
    PeltoService::submit(validator);
}

void PeltoMsgsendService::requestDone(PeltoService *svc)
{
    if (svc != this)
        return;
    // The outcome is stored and the requester told: the next message goes
    // now, not after the reaper's pause. It finds this outbox no longer
    // marked as sending, as it would after the deletion.
    if (clearSendingOnExit)
        setSending(false);
    PeltoService::requestDone(svc);
    if (enteredQueue) {
        // Cleared first, so that the destructor does not give the same turn back again.
        enteredQueue = false;
        messageSendQueue.finishTurn(this);
    }
}

// Turns the validator's report into recipients of the context. Each path releases the validator
// once, after the last read of its fields, and ends in endIfWithdrawn or in one of the two
// signals.
void PeltoMsgsendService::userValidateDone(PeltoService *svc)
{
    auto *validator = static_cast<PeltoUserValidatorService *>(svc);
    disconnect(validator, &PeltoService::serviceExecuteDone, this, &PeltoMsgsendService::userValidateDone);
    refusedCount = 0;
    if (outbox() && outbox()->deleted) {
        PeltoService::release(validator);
        endIfWithdrawn();
        return;
    }
    if (loggingOut) {
        PeltoService::release(validator);
        // No error is stored for a logout; validateFailed still closes the send and reports its
        // end.
        emit userValidateFailed();
        return;
    }
    if (!validator->success) {
        errorText = validator->errorText;
        // The clock's words were made on the validator's thread, where its
        // refusal was noted; here code 9 would read as a validation error.
        recordFailure(validator->resultCode,
                      validator->clockRefused ? validator->errorText : tr("Validation service failed"));
        if (validator->resultCode == 4)
            emit signalReceivedSuspendedAccountError();
        PeltoService::release(validator);
        emit userValidateFailed();
        return;
    }
    errorText.clear();
    for (const ValidatedUser *entry : qAsConst(validator->results)) {
        PeltoCore::PeltoUser *user = entry->user;
        const QString name = user ? user->displayName() : QString();
        int code = entry->status;
        QString text;
        // A user can be refused twice over: by the validation, with a nonzero status, or by the
        // core when it is added, where 1 means accepted. An entry without a user counts as -2.
        if (entry->status != 0) {
            text = PeltoStatus(code).apiCodeText(name);
        } else {
            const int result = user ? context->addRecipient(user) : -2;
            if (result == 1)
                continue;
            if (refusalKeepsItsCode(result)) {
                code = result;
                text = PeltoStatus(code).apiCodeText(name);
            } else {
                code = -2;
                text = PeltoStatus(code).apiCodeText(tr("uploading your message"));
            }
        }
        // With two of three users refused the count is 2, two errors are stored, and errorText
        // holds two lines, each led by a line break.
        ++refusedCount;
        recordFailure(code, text);
        errorText += QLatin1Char('\n') + text;
    }
    PeltoService::release(validator);
    // One refusal stops the whole message unless sendToAccepted is set. finishConstruction sets it
    // to false, so a requester who wants the others served has to set it after the construction.
    if (refusedCount > 0 && !sendToAccepted) {
        emit userValidateFailed();
        return;
    }
    // Needed after refusals that were accepted too: recordFailure left the state at Failed, and
    // sendMessage goes on only from Validated.
    sendState = Validated;
    emit usersValidated();
}

void PeltoMsgsendService::validateFailed()
{
    // The rows read and fill the outbox's errors in the GUI thread: the
    // stored errors replace them there, ahead of this send's report. The
    // outbox is held until then, run or not.
    if (PeltoCore::PeltoOutbox *message = outbox()) {
        message->hold();
        // The hold is dropped with the last copy of the lambda, so it also ends if the queued call
        // is discarded without running.
        const std::shared_ptr<PeltoCore::PeltoOutbox> held(message,
                                                           [](PeltoCore::PeltoOutbox *o) { PeltoDBObject::drop(o); });
        const auto reloadErrors = [held] {
            qDeleteAll(held->errorList);
            held->errorList = held->errors();
        };
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, reloadErrors, Qt::QueuedConnection);
        else
            reloadErrors();
        // Also covers the logout path, which comes here without recordFailure and so without
        // having closed the decode context.
        message->finishSend(false);
    }
    finish();
}

void PeltoMsgsendService::sendMessage()
{
    if (sendState != Validated) {
        errorText = tr("This message cannot be sent");
        finish();
        return;
    }
    const qint64 now = PeltoClockLink::currentTime();
    // Second attempt, for a message whose recipients had no stored device at construction. The
    // mark is set again because the call in serviceExecute found no outbox to set it on.
    if (!outbox() && context->status == 1) {
        context->outbox();
        setSending(true);
    }
    // Without an outbox there is nothing to attach a stored error to, so only errorText carries
    // the reason.
    if (!outbox()) {
        errorText = tr("The message could not be stored");
        sendState = Failed;
        finish();
        return;
    }
    if (context->receipt) {
        receipt = context->receipt;
    } else {
        int status = 1;
        PeltoComposeReceiptData *made = context->encodeReceipt(&status, now);
        context->status = status;
        // Kept only when the core gave both a receipt and status 1; a receipt with any other
        // status is deleted here. A kept one is shared by the context and this service, and the
        // destructor frees it once.
        if (made && status == 1) {
            context->clearRecipientAppKeys();
            context->receipt = made;
            receipt = made;
        } else {
            delete made;
        }
    }
    if (!receipt || context->status != 1) {
        const QString text = PeltoStatus(-2).apiCodeText(tr("sending your message"));
        errorText = text;
        recordFailure(-2, text);
        finish();
        return;
    }
    // Last look before the post. The message stays stored as unsent, with no error added by this
    // step.
    if (loggingOut) {
        setSending(false);
        finish();
        return;
    }
    if (endIfWithdrawn())
        return;
    initRequest(PeltoUtil::postMessageUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoMsgsendService::onResponse);
    connect(this, &PeltoService::sendError, this, &PeltoMsgsendService::onError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), receipt->request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), PeltoSessionManagers::currentAppId());
    addFilePart(QString::fromLatin1(PeltoWire::Field::blob), receipt->blob);
    sendRequest();
}

void PeltoMsgsendService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoMsgsendService::onResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoMsgsendService::onError);
}

void PeltoMsgsendService::onResponse(QNetworkReply *thereply, QByteArray bytes)
{
    if (thereply != currentReply)
        return;
    // Disconnected first, so that one post is settled by one answer.
    disconnectPair();
    int result = context->processPostResponse(bytes);
    // A reply the core could not read, or one without the server's ID, did
    // not deliver the message.
    if (result == 0 && context->status != 1)
        result = -2;
    PeltoCore::PeltoOutbox *message = outbox();
    if (message) {
        setSending(false);
        // The decode context closes; a delivered message keeps no content.
        message->finishSend(result == 0);
    }
    if (result != 0) {
        const QString text = PeltoStatus(result).apiCodeText(tr("sending your message"));
        recordFailure(result, text);
        errorText = text;
        sendState = Failed;
    } else {
        // Reached only for a delivered message; after a refusal the users keep their cached keys.
        for (PeltoCore::PeltoUser *user : qAsConst(context->recipients))
            user->clearAppKeyCache();
        sendState = Sent;
        success = true;
    }
    finish();
}

void PeltoMsgsendService::onError(QNetworkReply *thereply, QByteArray bytes)
{
    if (thereply != currentReply)
        return;
    disconnectPair();
    errorText = tr("Upload error ") + errorBytesText(bytes);
    // Stored like every other refusal, so the unsent message shows why.
    recordFailure(-100, errorText);
    finish();
}
