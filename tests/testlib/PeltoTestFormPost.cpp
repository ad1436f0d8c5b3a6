/*
 * Builds a multipart body from the fields the form holds, posts it, and turns the asynchronous
 * reply into a plain return value. It waits in a local event loop, so the caller is held up while
 * other events of this thread still run. Status, body and error are copied out before the reply is
 * dropped.
 */
#include "testlib/PeltoTestFormPost.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

PeltoTestFormReply peltoTestPostForm(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &credential,
                                     const QString &caFile, const PeltoTestForm &form)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto textPart = [&](const char *name, const std::string &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
        part.setBody(QByteArray::fromStdString(value));
        multiPart->append(part);
    };
    // A field that is not set sends no part at all, while one set to an empty string still sends
    // an empty part.
    if (form.jsonSecure)
        textPart("json_secure", *form.jsonSecure);
    if (form.jsonId)
        textPart("json_id", *form.jsonId);
    if (form.blob) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"blob\"; filename=\"null\""));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setRawHeader("Content-Transfer-Encoding", "binary");
        part.setBody(QByteArray::fromStdString(*form.blob));
        multiPart->append(part);
    }
    QNetworkRequest netRequest(url);
    netRequest.setRawHeader("Authorization", "Basic " + credential.toBase64());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!caFile.isEmpty())
        tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    netRequest.setSslConfiguration(tls);
    QNetworkReply *reply = manager.post(netRequest, multiPart);
    // post() does not take ownership and reads the parts while sending, so the body must live as
    // long as the reply; as its child it goes with deleteLater().
    multiPart->setParent(reply);
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    guard.start(20000);
    if (!reply->isFinished())
        loop.exec();
    PeltoTestFormReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    // Read before abort(), which would end an unfinished reply with its own cancel error and hide
    // the timeout.
    result.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
    reply->abort();
    reply->deleteLater();
    return result;
}
