#include "services/PeltoMsgdownloadService.h"

#include <QNetworkReply>
#include <QSemaphore>

#include "PeltoWire.h"
#include "app/PeltoMessageClass.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "services/PeltoServiceGlobals.h"

namespace {

// The download reply's code for a message the server no longer holds.
constexpr int messageGone = 16;

} // namespace

PeltoMsgdownloadService::PeltoMsgdownloadService(PeltoCore::PeltoInbox *message_, const QString &appId_)
    : PeltoService(requestTimeoutMs)
    , message(message_)
    , appId(appId_)
{
    type = 3;
    if (QSemaphore *limit = serviceLimit(type))
        limit->acquire();
}

void PeltoMsgdownloadService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    if (!message || message->openState() != 0) {
        emit serviceExecuted(this);
        return;
    }
    int status = 0;
    const QString request = PeltoCore::PeltoInbox::downloadRequest(message->msgId(), &status);
    // Nothing is posted for a request the core could not build; the message
    // stays stored without body and the next check tries again.
    if (request.isEmpty() || status != 1 || loggingOut) {
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::downloadMessageUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoMsgdownloadService::msgdownloadResponse);
    connect(this, &PeltoService::sendError, this, &PeltoMsgdownloadService::msgdownloadError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), appId);
    sendRequest();
}

void PeltoMsgdownloadService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoMsgdownloadService::msgdownloadResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoMsgdownloadService::msgdownloadError);
}

void PeltoMsgdownloadService::dropMessage()
{
    message->remove();
    acknowledge = true;
}

void PeltoMsgdownloadService::finishByClass()
{
    const PeltoMessageClass cls = messageClassOf(message->type);
    const QList<const PeltoMessageClass *> &table = messageClassTable();
    PeltoCore::PeltoUser *from = message->sender();
    const QString name = from ? from->displayName() : QString();
    if (cls == *table.at(MessageClassText) || cls == *table.at(MessageClassVoice)) {
        return;
    } else if (cls == *table.at(MessageClassKeyResponse)) {
        message->setDecodedText(name
            + tr(" wants you to confirm their key.\nPlease click and hold the orange video\nicon to confirm the request.\n"));
    } else if (cls == *table.at(MessageClassKeyRequest)) {
        message->setDecodedText(
            tr("I'd like to secure our communications.\nClick 'Accept' to create a Security Key.\n"));
    } else if (cls == *table.at(MessageClassScreenshot)) {
        message->open();
        // Sealed as its text, not only decoded: a drop (the sender check
        // after a key update) or a new load would show the sender's body.
        message->setNoticeText(name + QStringLiteral(" took a screenshot"));
        // Its signed class stays for the core's checks.
        message->shownAsText = true;
        message->modified = true;
        message->save();
        // Its row, read while its class still said notice, reads it again.
        if (message->convo)
            emit message->convo->messages()->changedItem(message);
    } else {
        dropMessage();
    }
}

void PeltoMsgdownloadService::msgdownloadResponse(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    const int code = PeltoCore::PeltoInbox::checkDownloadReply(bytes);
    if (code == messageGone) {
        dropMessage();
    } else if (code == 0) {
        if (message->msgId() == QLatin1String("0")) {
            dropMessage();
        } else if (message->processDownload(bytes, 0) != 1) {
            if (!message->deleted)
                dropMessage();
            acknowledge = true;
        } else {
            acknowledge = true;
            finishByClass();
        }
    }
    // Any other code leaves the message without body for the next check.
    success = true;
    emit serviceExecuted(this);
}

void PeltoMsgdownloadService::msgdownloadError(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(bytes);
    emit serviceExecuted(this);
}
