#include "services/PeltoMsgrecvService.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTimer>

#include "PeltoWire.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoMessageClass.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoKeyPairFactory.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoSessionManagers.h"
#include "services/PeltoMsgdownloadService.h"
#include "services/PeltoServiceGlobals.h"

namespace {

constexpr int suspendedAccount = PeltoWire::Code::AccountSuspended;
constexpr int deviceNotInAccount = PeltoWire::Code::DeviceNotInAccount;
// One slice of this thread's events while a download holds the permit: the
// thread sleeps in its event loop instead of spinning.
constexpr int downloadWaitSliceMs = 10;

// The stored message with that ID: its row id and whether it still waits
// for its body (no conversation), or -1.
int storedRowId(const QString &msgId, bool *pending)
{
    QSqlQuery query = execQuery(QStringLiteral("SELECT _id, convo FROM Pelto_Message WHERE msgID = ?"), {msgId});
    int row = -1;
    if (query.next()) {
        row = query.value(0).toInt();
        *pending = query.value(1).isNull();
    }
    query.finish();
    return row;
}

} // namespace

PeltoMsgrecvService::PeltoMsgrecvService()
    : PeltoService(requestTimeoutMs)
{
    checkStatus = 1;
    type = 1;
    if (QSemaphore *limit = serviceLimit(type))
        limit->acquire();
}

PeltoMsgrecvService::~PeltoMsgrecvService() = default;

void PeltoMsgrecvService::requestDone(PeltoService *svc)
{
    if (svc != this)
        return;
    busy = false;
    emit serviceExecuteDone(this);
    if (QSemaphore *limit = serviceLimit(type))
        limit->release();
}

void PeltoMsgrecvService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    if (busy) {
        emit serviceExecuted(this);
        return;
    }
    downloads.clear();
    int status = 1;
    const QString request = messageCheckRequest(&status);
    checkStatus = status;
    if (checkStatus != 1 || request.isEmpty()) {
        abandonCheck();
        return;
    }
    busy = true;
    if (loggingOut) {
        emit serviceExecuted(this);
        return;
    }
    appId = PeltoSessionManagers::currentAppId();
    initRequest(PeltoUtil::newMessageCheckUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoMsgrecvService::msgrecvResponse);
    connect(this, &PeltoService::sendError, this, &PeltoMsgrecvService::msgrecvError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), appId);
    sendRequest();
}

void PeltoMsgrecvService::disconnectCheck()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoMsgrecvService::msgrecvResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoMsgrecvService::msgrecvError);
}

void PeltoMsgrecvService::abandonCheck()
{
    disconnectCheck();
    emit serviceExecuted(this);
}

void PeltoMsgrecvService::msgrecvError(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    Q_UNUSED(bytes);
    busy = false;
    abandonCheck();
}

void PeltoMsgrecvService::collectPending()
{
    QList<int> rows;
    {
        QSqlQuery query = execQuery(QStringLiteral("SELECT _id FROM Pelto_Message WHERE convo IS NULL AND class=1"));
        while (query.next())
            rows.append(query.value(0).toInt());
        query.finish();
    }
    for (int row : qAsConst(rows)) {
        auto *message = new PeltoCore::PeltoInbox(row, nullptr);
        const int state = message->openState();
        if (state == 2 && message->secondsLeft() <= 0) {
            message->selfDestruct();
            message->remove();
        } else if (state == 3) {
            message->remove();
        }
        if (!message->deleted && state == 0)
            downloads.append(message);
        else
            delete message;
    }
}

void PeltoMsgrecvService::collectNew(const QList<PeltoCore::PeltoInbox *> &fresh)
{
    for (PeltoCore::PeltoInbox *message : fresh) {
        bool pending = false;
        if (storedRowId(message->msgId(), &pending) != -1) {
            // Stored with its body by an earlier cycle whose acknowledgement
            // was lost: the server may drop it now.
            if (!pending)
                reAckIds.append(message->msgId());
            delete message;
            continue;
        }
        message->modified = true;
        if (!message->save()) {
            delete message;
            continue;
        }
        downloads.append(message);
    }
}

void PeltoMsgrecvService::msgrecvResponse(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectCheck();
    int status = 1, serverCode = 0;
    const QList<PeltoCore::PeltoInbox *> fresh = messageCheckResults(bytes, &status, &serverCode);
    checkStatus = status;
    if (checkStatus != 1 || serverCode != 0) {
        qDeleteAll(fresh);
        if (serverCode == suspendedAccount)
            emit signalReceivedSuspendedAccountError();
        else if (serverCode == deviceNotInAccount)
            emit signalDeviceNotInAccount();
        // A refused check stored nothing: the requester must not take it
        // for a completed one.
        errorText = PeltoStatus(serverCode).apiCodeText(QString());
        busy = false;
        emit serviceExecuted(this);
        return;
    }
    collectPending();
    collectNew(fresh);
    keyCount = 0;
    ackIds = reAckIds;
    downloadsDone = 0;
    downloadsTotal = downloads.size();
    if (downloads.isEmpty() || loggingOut) {
        finishCheck();
        return;
    }
    startDownloads();
}

void PeltoMsgrecvService::startDownloads()
{
    const PeltoMessageClass text = *messageClassTable().at(MessageClassText);
    const PeltoMessageClass voice = *messageClassTable().at(MessageClassVoice);
    QSemaphore *limit = serviceLimit(3);
    const QList<PeltoCore::PeltoInbox *> queued = downloads;
    for (int i = 0; i < queued.size(); ++i) {
        PeltoCore::PeltoInbox *message = queued.at(i);
        const PeltoMessageClass cls = messageClassOf(message->type);
        if (message->msgId() != QLatin1String("0") && (cls == text || cls == voice) && message->checkFlag)
            ++keyCount;
        // Held while its download runs: once a conversation lists it, a
        // cleanup or a removal on another thread may let it go.
        message->hold();
        auto *download = new PeltoMsgdownloadService(message, appId);
        connect(download, &PeltoService::serviceExecuteDone, this, &PeltoMsgrecvService::msgDownloadServiceDone);
        PeltoService::submit(download);
        // The next download takes the permit in its constructor; meanwhile
        // this thread delivers the finished downloads' reports.
        while (limit && limit->available() == 0) {
            QEventLoop slice;
            QTimer::singleShot(downloadWaitSliceMs, &slice, &QEventLoop::quit);
            slice.exec();
        }
        if (i + 1 < queued.size() && loggingOut) {
            // The rest are never started; the ones under way still report.
            downloadsTotal = i + 1;
            if (downloadsDone == downloadsTotal)
                finishCheck();
            return;
        }
    }
}

void PeltoMsgrecvService::forgetUnstored(PeltoCore::PeltoInbox *message)
{
    // A message that joined no conversation is still this cycle's object.
    // One that a conversation took is the list's, stored or not: whatever
    // took it out again (a conversion, a removal, a cleanup) dropped the
    // list's reference behind what was queued for it.
    if (!message->convo)
        PeltoDBObject::drop(message);
}

void PeltoMsgrecvService::msgDownloadServiceDone(PeltoService *svc)
{
    auto *download = static_cast<PeltoMsgdownloadService *>(svc);
    PeltoCore::PeltoInbox *message = download->message;
    if (download->acknowledge)
        ackIds.append(message->msgId());
    if (message->storedInConvo() && message->hasBody())
        ++messagesStored;
    downloads.removeOne(message);
    forgetUnstored(message);
    PeltoDBObject::drop(message);  // held for the download
    ++downloadsDone;
    PeltoService::release(download);
    if (downloadsDone == downloadsTotal)
        finishCheck();
}

void PeltoMsgrecvService::finishCheck()
{
    busy = false;
    // Messages of this cycle that never reached a download.
    for (PeltoCore::PeltoInbox *message : qAsConst(downloads))
        forgetUnstored(message);
    downloads.clear();
    if (ackIds.isEmpty() || loggingOut) {
        success = true;
        emit serviceExecuted(this);
        return;
    }
    if (PeltoCore::PeltoKeyPairFactory *factory = PeltoCore::PeltoKeyPairFactory::instance())
        emit factory->acceptkeyrequests(keyCount, false);
    // The server forgets what it is told was received: it must be on the
    // disk first. A store that cannot sync keeps the messages unacknowledged;
    // the next cycle finds them stored and acknowledges them then.
    if (!syncDatabaseToDisk()) {
        success = true;
        emit serviceExecuted(this);
        return;
    }
    const QString request = ackDownloadRequest(ackIds);
    if (request.isEmpty()) {
        success = true;
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::ackMessageUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoMsgrecvService::processUrlAck);
    connect(this, &PeltoService::sendError, this, &PeltoMsgrecvService::processUrlAck);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), appId);
    sendRequest();
}

void PeltoMsgrecvService::processUrlAck(QNetworkReply *reply, QByteArray bytes)
{
    Q_UNUSED(bytes);
    if (reply != currentReply)
        return;
    disconnect(this, &PeltoService::sendReply, this, &PeltoMsgrecvService::processUrlAck);
    disconnect(this, &PeltoService::sendError, this, &PeltoMsgrecvService::processUrlAck);
    // The messages are stored either way; an acknowledgement that did not
    // arrive is repeated when the server lists them again.
    success = true;
    emit serviceExecuted(this);
}
