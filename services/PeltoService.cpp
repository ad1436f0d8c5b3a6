#include "services/PeltoService.h"

#include "app/PeltoUtil.h"

#include "app/PeltoAPICodeStrings.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoConfig.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoGlobals.h"
#include "services/PeltoNetworkAccess.h"
#include "services/PeltoNetworkExchange.h"
#include "services/PeltoReaper.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"

#include <QHttpMultiPart>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// The TLS settings of every request: peers are verified, and when the
// deployment names a CA file, exactly the certificates in it are trusted. A
// named file that holds no certificate trusts nothing, so every request fails
// rather than falling back to the system's authorities.
QSslConfiguration trustedSslConfiguration()
{
    static const QSslConfiguration configuration = [] {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        const QString caFile = PeltoConfig::instance().caFile();
        if (!caFile.isEmpty())
            ssl.setCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
        return ssl;
    }();
    return configuration;
}

} // namespace

PeltoService::PeltoService(int timeoutMs)
    : QThread(nullptr)
    , timeoutMs(timeoutMs)
{
}

PeltoService::~PeltoService()
{
    if (sessionWorkCounted)
        endSessionWork();
}

void PeltoService::submit(PeltoService *service)
{
    PeltoReaper *reaper = ensureServiceReaper();
    // The reaper's thread and this request's now run: the shutdown ends
    // them even where no manager was started or the request is never
    // released.
    keepServiceShutdownFirst();
    PeltoAppClockWorker::setServiceRelease(&PeltoService::release);
    service->submitting();
    service->moveToThread(service);
    connect(service, &PeltoService::reapService, reaper, &PeltoReaper::reap, Qt::QueuedConnection);
    connect(service, &PeltoService::serviceExecuted, service, &PeltoService::requestDone, Qt::QueuedConnection);
    if (service->type >= 0 && service->type < PeltoServiceTypeCount)
        liveServiceCounts[service->type].fetch_add(1);
    noteServiceLive(service);
    service->start(QThread::InheritPriority);
    connect(service, &PeltoService::makeRequest, serviceManager, &PeltoServiceManager::serviceRequestSlot,
            Qt::QueuedConnection);
    emit service->makeRequest(service);
}

void PeltoService::release(PeltoService *service)
{
    // Read only: a service that reported while a request was still out may
    // take its answer in its own thread meanwhile, where these pointers are
    // read and cleared as the objects go.
    if (QHttpMultiPart *body = service->multiPart)
        body->deleteLater();
    if (QNetworkAccessManager *manager = service->networkManager)
        manager->deleteLater();
    if (QTimer *timer = service->timeoutTimer)
        timer->deleteLater();
    service->released.start();
    keepServiceShutdownFirst();
    emit service->reapService(service);
}

QString PeltoService::errorBytesText(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

void PeltoService::initRequest(const QString &urlText)
{
    // urlText is usually one of PeltoUtil's endpoint texts itself: it is
    // read, with the credential, under the guard a server switch takes.
    QByteArray credential;
    {
        QMutexLocker lock(&PeltoUtil::endpointGuard());
        url = QUrl(urlText);
        credential = serverCredential;
    }
    delete multiPart;
    multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    requestParts.clear();
    timeRetried = false;
    if (noDefaultAuth)
        return;
    headers.clear();
    headers.insert(QStringLiteral("Authorization"), QStringLiteral("Basic ") + QString::fromLatin1(credential.toBase64()));
}

void PeltoService::addTextPart(const QString &name, const QString &value)
{
    const RequestPart part{name, value.toLocal8Bit(), false};
    requestParts.append(part);
    appendPart(part);
}

void PeltoService::addFilePart(const QString &name, const QByteArray &bytes)
{
    const RequestPart part{name, bytes, true};
    requestParts.append(part);
    appendPart(part);
}

void PeltoService::appendPart(const RequestPart &request)
{
    QHttpPart part;
    if (request.file) {
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"null\"").arg(request.name));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setRawHeader("Content-Transfer-Encoding", "binary");
    } else {
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(request.name));
    }
    part.setBody(request.body);
    multiPart->append(part);
}

bool PeltoService::resendAfterTimeRefusal(const QByteArray &replyBytes)
{
    if (noDefaultAuth)
        return false;
    qint64 serverTime = 0;
    const qint32 refusal = coreTimeRefusal(replyBytes, &serverTime);
    if (refusal == 0)
        return false;
    static const QString jsonSecure = QStringLiteral("json_secure");
    int secureIndex = -1;
    for (int i = 0; i < requestParts.size(); ++i) {
        if (!requestParts.at(i).file && requestParts.at(i).name == jsonSecure)
            secureIndex = i;
    }
    if (refusal == 1 && !timeRetried && secureIndex >= 0) {
        // The core has taken the server's time; the same request, signed
        // anew in it, goes out once more.
        int status = 1;
        const QString resigned
            = coreResignRequest(QString::fromLocal8Bit(requestParts.at(secureIndex).body), &status);
        if (status == 1 && !resigned.isEmpty()) {
            timeRetried = true;
            requestParts[secureIndex].body = resigned.toLocal8Bit();
            delete multiPart;
            multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            for (const RequestPart &part : qAsConst(requestParts))
                appendPart(part);
            sendRequest();
            return true;
        }
    }
    // Refused again, or without the server's time: the user sets the clock.
    if (refusal == 1)
        PeltoAPICodeStrings::noteClockRefusal(true, currentUnixTime() - serverTime);
    else
        PeltoAPICodeStrings::noteClockRefusal(false, 0);
    return false;
}

void PeltoService::sendRequest()
{
    QNetworkRequest request(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toLocal8Bit(), it.value().toLocal8Bit());
    request.setSslConfiguration(trustedSslConfiguration());
    // One kept-alive connection carries many requests: nothing the server
    // said to an earlier one (a cookie, an authentication challenge) is
    // added to this one, which sends exactly its own headers.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    // A new request of this thread: no refusal of an earlier one speaks for it.
    PeltoAPICodeStrings::clearClockRefusal();
    QHttpMultiPart *body = multiPart;
    multiPart = nullptr;
    QNetworkReply *reply = PeltoNetworkAccess::post(request, body, this);
    currentReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { gotReply(reply); });
    if (timeoutMs == 0)
        return;
    connect(currentReply, &QNetworkReply::uploadProgress, this, &PeltoService::sendProgress);
    connect(currentReply, &QNetworkReply::downloadProgress, this, &PeltoService::receiveProgress);
    lastBytesSent = 0;
    lastBytesReceived = 0;
    if (!timeoutTimer) {
        timeoutTimer = new QTimer;
        timeoutTimer->setSingleShot(true);
        connect(timeoutTimer, &QTimer::timeout, this, &PeltoService::gotTimeout);
    }
    timeoutTimer->start(timeoutMs);
}

void PeltoService::gotReply(QNetworkReply *reply)
{
    if (!reply || reply != currentReply)
        return;
    reply->deleteLater();
    stopTimer();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError) {
        const QString code = status.isValid() ? QString::number(status.toInt()) : QString();
        // A certificate refused for its dates alone: the user's clock, in words.
        const QString clock = PeltoNetworkExchange::clockRefusal(reply);
        const QString text = !clock.isEmpty()
            ? clock
            : tr("Network Connectivity Error %1: Please check your Internet access").arg(code);
        requestParts.clear();
        emit sendError(reply, text.toLocal8Bit());
        emit networkStatusSignal(svcNetError);
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (resendAfterTimeRefusal(bytes))
        return;
    requestParts.clear();
    emit sendReply(reply, bytes);
    emit networkStatusSignal(svcNetConnected);
}

void PeltoService::gotTimeout()
{
    QNetworkReply *reply = currentReply;
    if (!reply)
        return;
    // The abandoned reply is closed and can no longer report; the service's
    // slot pair has seen its one outcome.
    if (networkManager)
        disconnect(networkManager, &QNetworkAccessManager::finished, this, &PeltoService::gotReply);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    const QString text = tr("Network Connectivity Error: Please check your Internet access");
    emit sendError(reply, text.toLocal8Bit());
    emit networkStatusSignal(svcNetError);
}

void PeltoService::requestDone(PeltoService *svc)
{
    if (svc != this)
        return;
    emit serviceExecuteDone(this);
    if (QSemaphore *limit = serviceLimit(type))
        limit->release();
    if (sessionWorkCounted) {
        sessionWorkCounted = false;
        endSessionWork();
    }
}

bool PeltoService::beginSessionWork()
{
    if (!sessionWorkCounted)
        sessionWorkCounted = ::beginSessionWork();
    return sessionWorkCounted;
}

void PeltoService::sendProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    if (bytesSent != bytesTotal) {
        if (bytesSent != lastBytesSent)
            restartTimer();
        lastBytesSent = bytesSent;
        return;
    }
    // The whole body is up. The wait for the first byte of the answer is
    // bounded like any other silence, so a server that takes the body and
    // never answers ends in a time-out instead of an endless wait.
    if (bytesSent != 0 && bytesSent != lastBytesSent)
        restartTimer();
    if (bytesSent != 0)
        lastBytesSent = bytesSent;
}

void PeltoService::receiveProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (bytesReceived != bytesTotal && bytesReceived != lastBytesReceived)
        restartTimer();
    lastBytesReceived = bytesReceived;
}

void PeltoService::serviceExecute(PeltoService *)
{
}

void PeltoService::restartTimer()
{
    if (!timeoutTimer)
        return;
    timeoutTimer->stop();
    timeoutTimer->start(timeoutMs);
}

void PeltoService::stopTimer()
{
    if (timeoutTimer && timeoutTimer->isActive())
        timeoutTimer->stop();
}
