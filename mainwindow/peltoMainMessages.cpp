// Built with messages.
// peltoMain: sending and receiving. The send request made from the compose
// area, its re-send, the message check the session tick asks for, the value
// that spaces those checks, and the small operations of the message list.

#include "mainwindow/peltoMain.h"

#include "app/PeltoMessageClass.h"
#include "app/PeltoMessageLength.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "mainwindow/PeltoTray.h"
#include "media/MediaMaker.h"
#include "media/MediaModule.h"
#include "media/VideoPlayer.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/peltoMessageBox.h"
#include "services/PeltoConvofindService.h"
#include "services/PeltoMsgrecvService.h"
#include "services/PeltoMsgsendService.h"
#include "session/PeltoTickSchedule.h"
#include "session/ScrSession.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

namespace {

// The message is still one of its conversation's: a box answered later must
// not act on a message that went meanwhile.
bool stillListed(PeltoCore::PeltoMessage *message)
{
    if (!message || !message->convo || message->deleted)
        return false;
    PeltoNotifyList *list = message->convo->messages();
    list->semaphore.acquire();
    bool found = false;
    for (PeltoDBObject *object : qAsConst(list->items)) {
        if (object == message) {
            found = true;
            break;
        }
    }
    list->semaphore.release();
    return found;
}

} // namespace

int peltoMain::composeTtl()
{
    int ttl = sessionScreenWidget() ? sessionScreenWidget()->chosenDestructTime() : -1;
    if (ttl == 0 || ttl == -1) {
        PeltoSessionContext *context = PeltoSessionContext::current();
        ttl = (context && context->status == 1) ? context->defaultTtl() : -1;
    }
    return ttl;
}

namespace {

// Reads one slot into an attachment record; false (with the reason shown)
// when the slot holds something that cannot be sent.
bool takeAttachment(peltoMain *main, int slot, QList<PeltoCore::PeltoAttachmentRecord> &records)
{
    ScrSession *screen = main->sessionScreenWidget();
    AttachmentWidget *widget = screen->attachmentWidget(slot);
    if (!widget || widget->isEmptySlot())
        return true;
    QByteArray bytes;
    if (widget->kind() == AttachmentWidget::ImageContent) {
        const QImage image = screen->attachmentImage(slot);
        if (image.sizeInBytes() > 0) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            PeltoUtil::writeJpeg(image, &buffer);
        }
    } else if (widget->kind() == AttachmentWidget::VideoContent) {
        bytes = screen->attachmentData(slot);
    } else {
        const QString path = widget->filePath();
        if (path.isEmpty())
            return true;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty())
        return true;
    PeltoCore::PeltoAttachmentRecord record;
    record.kind = PeltoUtil::attachmentTypeForData(bytes);
    // A file whose bytes are of no known type would go out as an empty
    // attachment while the sender believes it was sent.
    if (record.kind == -1) {
        main->showMessage(peltoMain::tr("The attachment %1 is not a picture, video or PDF document and cannot be sent.")
                        .arg(widget->filePath().isEmpty() ? QString::number(slot + 1) : widget->filePath()));
        return false;
    }
    record.bytes = bytes;
    records.append(record);
    return true;
}

} // namespace

void peltoMain::messageStart()
{
    ScrSession *screen = sessionScreenWidget();
    if (!screen)
        return;
    const QString full = screen->messageText();
    if (!PeltoMessageLength::fits(full)) {
        showMessage(tr("Message too long"));
        return;
    }
    PeltoCore::PeltoConvo *convo = screen->currentConvo();
    if (!convoMessages || !convo) {
        showMessage(tr("No convos created"));
        return;
    }
    QString text = full;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    const int ttl = composeTtl();
    if (ttl < int(videoAttachmentSeconds()) && !confirmLongRecording())
        return;

    QList<PeltoCore::PeltoAttachmentRecord> records;
    for (int slot = 0; slot < 3; ++slot) {
        // A refused send keeps what was typed and attached.
        if (!takeAttachment(this, slot, records))
            return;
    }
    screen->takeMessageText();
    for (int slot = 0; slot < 3; ++slot) {
        if (AttachmentWidget *widget = screen->attachmentWidget(slot)) {
            if (!widget->isEmptySlot())
                widget->clear();
        }
    }

    auto *service = new PeltoMsgsendService(convo, text, records, ttl, true);
    connectSendRequest(service, &peltoMain::messageDone);
    PeltoService::submit(service);
    screen->resetComposer();
}

void peltoMain::connectSendRequest(PeltoService *service, void (peltoMain::*done)(PeltoService *))
{
    connect(service, &PeltoService::serviceExecuteDone, this, done, Qt::QueuedConnection);
    connect(service, &PeltoService::networkStatusSignal, this, &peltoMain::networkStatusSignal);
    connect(service, &PeltoService::signalReceivedSuspendedAccountError, service,
            [this]() { forceRelogin = true; }, Qt::DirectConnection);
}

double peltoMain::videoAttachmentSeconds()
{
    ScrSession *screen = sessionScreenWidget();
    if (!screen)
        return 0.0;
    double seconds = 0.0;
    for (int slot = 0; slot < 3; ++slot) {
        AttachmentWidget *widget = screen->attachmentWidget(slot);
        if (!widget || widget->kind() != AttachmentWidget::VideoContent)
            continue;
        const QByteArray bytes = screen->attachmentData(slot);
        if (bytes.isEmpty())
            continue;
        MediaMaker *maker = MediaModule::maker();
        if (!maker)
            break;
        VideoPlayer *player = maker->videoPlayer(currentScreen());
        player->setMedia(bytes);
        seconds += player->duration();
        player->deleteLater();
    }
    return seconds;
}

bool peltoMain::confirmLongRecording()
{
    auto *box = new peltoMessageBox(currentScreen(), 0, 420);
    box->textLabel.setWordWrap(true);
    box->setText(tr("The recording length is longer than the message expiration."), Qt::AutoText);
    box->addButton(tr("Back"), 1);
    box->addButton(tr("Send anyway"), 2);
    return box->exec() == 2;
}

void peltoMain::resendStart()
{
    ScrSession *screen = sessionScreenWidget();
    resendMessage(screen ? screen->currentMessage() : nullptr, false);
}

void peltoMain::resendMessage(PeltoCore::PeltoMessage *message, bool toReachable)
{
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
    if (!outbox || !stillListed(outbox) || !outbox->localMsgId().isEmpty() || !outbox->hasBody()) {
        showMessage(tr("There is no outbound message associated with the selected conversation."));
        return;
    }
    if (outbox->sending)
        return;
    outbox->clearErrors();
    PeltoMsgsendService *service = PeltoMsgsendService::PeltoMsgsendServiceForResend(outbox, true);
    service->sendToAccepted = toReachable;
    connectSendRequest(service, &peltoMain::resendDone);
    PeltoService::submit(service);
}

void peltoMain::messageDone(PeltoService *svc)
{
    sendFinished(svc, tr("Send error"));
}

void peltoMain::resendDone(PeltoService *svc)
{
    sendFinished(svc, tr("Re-send error"));
}

void peltoMain::sendFinished(PeltoService *svc, const QString &title)
{
    const bool succeeded = svc->success;
    const QString error = svc->errorText;
    const bool partial = partialDelivery(svc);
    auto *send = static_cast<PeltoMsgsendService *>(svc);
    PeltoCore::PeltoMessage *failed = send->outbox();
    // A message the user deleted before it went out failed nothing.
    const bool withdrawn = send->sendState == PeltoMsgsendService::Withdrawn;
    PeltoService::release(svc);
    if (!PeltoSessionContext::current() || succeeded || withdrawn)
        return;
    if (tray && tray->showNetworkError(title, error))
        return;
    if (current == sessionScreen && sessionScreenWidget())
        sessionScreenWidget()->showSendFailure(error, partial && !forceRelogin, failed);
    else
        showMessage(error);
}

bool peltoMain::partialDelivery(PeltoService *svc)
{
    auto *send = static_cast<PeltoMsgsendService *>(svc);
    if (!send || !send->convo)
        return false;
    const int members = send->convo->memberList().size();
    if (members <= 1)
        return false;
    // Some recipients were refused and others could still be reached.
    return send->refusedCount > 0 && send->refusedCount < members;
}

void peltoMain::refreshStart()
{
    // None while a session closes (the tick still runs in its waits): the
    // close has waited for the checks under way, and one begun now would end
    // after it, perhaps to no window at all, and never be released.
    if (PeltoSessionContext::isLoggingOut() || !PeltoSessionContext::current())
        return;
    if (receiving.exchange(true))
        return;
    auto *service = new PeltoMsgrecvService();
    connect(service, SIGNAL(serviceExecuteDone(PeltoService *)), this, SLOT(refreshDone(PeltoService *)),
            Qt::QueuedConnection);
    connect(service, &PeltoService::networkStatusSignal, this, &peltoMain::networkStatusSignal);
    connect(service, &PeltoService::signalReceivedSuspendedAccountError, service,
            [this]() { forceRelogin = true; }, Qt::DirectConnection);
    // A device the server no longer knows cannot go on: its session ends.
    connect(service, &PeltoMsgrecvService::signalDeviceNotInAccount, this, &peltoMain::deviceLeftAccount,
            Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::deviceLeftAccount()
{
    // During a reset of this install the device left by its own suspension:
    // the reset's completion ends the session and removes the account.
    if (loggedIn && !cancelPending)
        logout(false, PeltoUtil::LogoffDeviceSuspended);
}

void peltoMain::refreshDone(PeltoService *svc)
{
    // Cleared also when the check ends after a logout, so the next session of
    // this process checks again.
    receiving.store(false);
    if (PeltoSessionContext::current() && !svc->success && tray)
        tray->showNetworkError(tr("Receive Error"), svc->errorText);
    PeltoService::release(svc);
}

void peltoMain::resetMessageCheck()
{
    receiving.store(false);
}

unsigned peltoMain::secondsSinceConvoActivity()
{
    if (receiving.load())
        return 60000;
    PeltoCore::PeltoConvo *convo = sessionScreen && convoMessages ? sessionScreen->currentConvo() : nullptr;
    if (!convo)
        return 60;
    // lastTimestamp is in server time: measured on the application clock, so
    // a machine clock ahead does not make an active conversation look idle.
    const qint64 now = PeltoClockLink::currentTime();
    if (now < 0)
        return 60;
    const qint64 last = convo->lastTimestamp.load();
    return last > now ? 0 : unsigned(qMin<qint64>(now - last, PeltoTickSchedule::CheckRunning - 1));
}

bool peltoMain::openMessage(PeltoCore::PeltoMessage *msg)
{
    auto *inbox = dynamic_cast<PeltoCore::PeltoInbox *>(msg);
    if (!inbox || inbox->openState() != 1)
        return true;
    const int status = inbox->unlock(true);
    if (status != 1) {
        showMessage(PeltoStatus(status).statusText());
        return false;
    }
    return true;
}

void peltoMain::killMessage()
{
    PeltoCore::PeltoMessage *message = sessionScreenWidget() ? sessionScreenWidget()->currentMessage() : nullptr;
    if (!message) {
        showMessage(tr("invalid message"));
        return;
    }
    deleteMessage(message);
}

void peltoMain::deleteFailedMessage(PeltoCore::PeltoMessage *message)
{
    if (!stillListed(message))
        return;
    deleteMessage(message);
}

void peltoMain::copyMessage()
{
    PeltoCore::PeltoMessage *message = sessionScreenWidget() ? sessionScreenWidget()->currentMessage() : nullptr;
    if (!message) {
        showMessage(tr("invalid message"));
        return;
    }
    QClipboard *board = QGuiApplication::clipboard();
    board->clear();
    board->setText(message->bodyText());
}

void peltoMain::deleteMessage(PeltoCore::PeltoMessage *message)
{
    if (!message->remove())
        showMessage(tr("The message could not be deleted."));
    QCoreApplication::processEvents();
}

bool peltoMain::autoUnlockMessages()
{
    return settings.autoUnlockMsgs();
}

// --- Messages that leave no copy in the conversation -----------------------------

void peltoMain::removeOutboxLater(PeltoService *svc)
{
    // The outbox may sit in lists of the GUI thread: it is removed there.
    // Held until then: the send, which holds it now, is released first.
    PeltoCore::PeltoOutbox *outbox = static_cast<PeltoMsgsendService *>(svc)->outbox();
    if (!outbox)
        return;
    outbox->hold();
    QMetaObject::invokeMethod(this, [outbox]() {
        outbox->remove();
        PeltoDBObject::drop(outbox);
        QCoreApplication::processEvents();
    }, Qt::QueuedConnection);
}

void peltoMain::sendKeyVerificationStart()
{
    emit sigSendingKeyValidationRequest();
    if (!currentUser)
        return;
    // The request is addressed by ID: a nickname is only ours, and may even
    // be another account's ID.
    const QString receiver = currentUser->userName();
    auto *find = new PeltoConvofindService();
    find->addUser(receiver);
    connect(find, &PeltoService::serviceExecuteDone, find, [this, receiver](PeltoService *svc) {
        auto *done = static_cast<PeltoConvofindService *>(svc);
        if (PeltoSessionContext::current()) {
            if (done->success && done->result) {
                PeltoMsgsendService *send = PeltoMsgsendService::PeltoMsgsendServiceForKeyVerification(
                    *messageClassTable().at(MessageClassKeyRequest), done->result, false);
                connect(send, &PeltoService::serviceExecuteDone, send, [this, receiver](PeltoService *sent) {
                    if (PeltoSessionContext::current()) {
                        if (sent->success)
                            emit sigSentKeyValidationRequest(receiver);
                        else
                            emit sendMessageFailed(sent->errorText);
                    }
                    removeOutboxLater(sent);
                    PeltoService::release(sent);
                }, Qt::DirectConnection);
                PeltoService::submit(send);
            } else {
                emit sendMessageFailed(done->errorText);
            }
        }
        PeltoService::release(done);
    }, Qt::DirectConnection);
    PeltoService::submit(find);
    currentUser->setVerificationPending();
}

void peltoMain::sendAndDeleteMsg(PeltoCore::PeltoUser *recipient, QString messageText)
{
    if (!recipient)
        return;
    auto *find = new PeltoConvofindService();
    find->addUser(recipient->userName());
    connect(find, &PeltoService::serviceExecuteDone, find, [this, messageText](PeltoService *svc) {
        auto *done = static_cast<PeltoConvofindService *>(svc);
        if (PeltoSessionContext::current() && done->success && done->result) {
            auto *send = new PeltoMsgsendService(done->result, messageText, {}, 86400, false);
            connect(send, &PeltoService::serviceExecuteDone, send, [this](PeltoService *sent) {
                if (!sent->success)
                    emit sendMessageFailed(sent->errorText);
                removeOutboxLater(sent);
                PeltoService::release(sent);
            }, Qt::DirectConnection);
            PeltoService::submit(send);
        } else if (PeltoSessionContext::current()) {
            emit sendMessageFailed(done->errorText);
        }
        PeltoService::release(done);
    }, Qt::DirectConnection);
    PeltoService::submit(find);
}

void peltoMain::answerKeyVerification(PeltoCore::PeltoMessage *message)
{
    if (sessionScreenWidget())
        sessionScreenWidget()->acceptKeyRequest(message);
}

bool peltoMain::verifyCurrentUserKey(const QString &key)
{
    if (!currentUser)
        return false;
    int status = 0;
    QString fingerprint = PeltoCore::PeltoUser::identityLong(currentUser, &status);
    if (status != 1)
        fingerprint.clear();
    const bool same = fingerprint == key;
    if (same)
        currentUser->setVerified();
    return same;
}

void peltoMain::userVerifiedHook() {}
