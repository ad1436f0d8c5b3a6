/*
 * Presents a request that runs in another thread as an ordinary QNetworkReply. The exchange's
 * queued signals drive it: progress is passed on, and arrive stores the whole body at once, from
 * which readData then serves the reader. The finished state is the gate between the two ways to
 * end, abort and arrive: the first to set it wins, and whatever comes later is dropped.
 */
#include "services/PeltoForwardedReply.h"

#include "services/PeltoNetworkExchange.h"

#include <cstring>

PeltoForwardedReply::PeltoForwardedReply(const QNetworkRequest &request, PeltoNetworkExchange *exchange,
                                         QObject *parent)
    : QNetworkReply(parent)
    , exchange(exchange)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PostOperation);
    // QIODevice refuses reads on a device that is not open, so this must be set before the
    // requester can read the body.
    setOpenMode(QIODevice::ReadOnly);
    connect(exchange, &PeltoNetworkExchange::uploadProgress, this, &PeltoForwardedReply::forwardUpload,
            Qt::QueuedConnection);
    connect(exchange, &PeltoNetworkExchange::downloadProgress, this, &PeltoForwardedReply::forwardDownload,
            Qt::QueuedConnection);
    connect(exchange, &PeltoNetworkExchange::done, this, &PeltoForwardedReply::arrive, Qt::QueuedConnection);
}

PeltoForwardedReply::~PeltoForwardedReply()
{
    // The exchange is deleted in its own thread; a request still running
    // ends there. Its signals are cut first, so nothing here reaches it
    // once its deletion may have begun.
    QObject::disconnect(exchange, nullptr, this, nullptr);
    exchange->deleteLater();
}

void PeltoForwardedReply::abort()
{
    if (isFinished())
        return;
    // The exchange is only told to stop, not waited for. This reply finishes at once, and a done
    // signal already on its way is ignored by arrive.
    QMetaObject::invokeMethod(exchange, &PeltoNetworkExchange::abort, Qt::QueuedConnection);
    setError(OperationCanceledError, tr("Operation canceled"));
    setFinished(true);
    emit errorOccurred(OperationCanceledError);
    emit finished();
}

qint64 PeltoForwardedReply::bytesAvailable() const
{
    // With a body of 1000 bytes and an offset of 400 this gives 600, plus whatever QIODevice has
    // already taken into its own buffer.
    return content.size() - offset + QNetworkReply::bytesAvailable();
}

qint64 PeltoForwardedReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, qint64(content.size()) - offset);
    // Zero means nothing yet and -1 means the end, so -1 must wait until the reply has finished.
    // With 100 bytes left and a maxSize of 512, one call returns 100 and the next returns -1.
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, content.constData() + offset, size_t(count));
    offset += count;
    return count;
}

void PeltoForwardedReply::forwardUpload(qint64 bytesSent, qint64 bytesTotal)
{
    if (!isFinished())
        emit uploadProgress(bytesSent, bytesTotal);
}

void PeltoForwardedReply::forwardDownload(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!isFinished())
        emit downloadProgress(bytesReceived, bytesTotal);
}

void PeltoForwardedReply::arrive(int error, const QString &errorString, const QVariant &status,
                                 const QVariant &reason, const QByteArray &body)
{
    if (isFinished())
        return;
    content = body;
    offset = 0;
    if (status.isValid())
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    if (reason.isValid())
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    // Body, attributes and finished state are in place before any signal goes out, so a handler
    // can read everything, and an abort() called from one returns without effect.
    setFinished(true);
    if (error != NoError) {
        setError(NetworkError(error), errorString);
        emit errorOccurred(NetworkError(error));
    }
    // The body of a failed request is offered too. The finished signal stays last, since a
    // requester may take it as the end of the reply.
    if (!content.isEmpty())
        emit readyRead();
    emit finished();
}
