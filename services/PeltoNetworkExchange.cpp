#include "services/PeltoNetworkExchange.h"

#include "app/PeltoAppClock.h"

#include <QDateTime>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslConfiguration>

namespace {

// The last sentence of every clock refusal, by which its reply is known.
QString clockAdvice()
{
    return PeltoNetworkExchange::tr("The computer's clock may be wrong: set it right and try again.");
}

bool outOfDates(const QSslCertificate &certificate, const QDateTime &time)
{
    return time < certificate.effectiveDate() || time > certificate.expiryDate();
}

// Whether certificate names authority as its issuer: the same name and,
// where both carry one, the same key identifier.
bool issuedBy(const QSslCertificate &certificate, const QSslCertificate &authority)
{
    const QList<QByteArray> names = certificate.issuerInfoAttributes();
    if (names.isEmpty() || names != authority.subjectInfoAttributes())
        return false;
    for (const QByteArray &name : names) {
        if (certificate.issuerInfo(name) != authority.subjectInfo(name))
            return false;
    }
    QByteArray issuerKey;
    for (const QSslCertificateExtension &extension : certificate.extensions()) {
        if (extension.name() == QLatin1String("authorityKeyIdentifier"))
            issuerKey = extension.value().toMap().value(QStringLiteral("keyid")).toByteArray().toLower();
    }
    QByteArray authorityKey;
    for (const QSslCertificateExtension &extension : authority.extensions()) {
        if (extension.name() == QLatin1String("subjectKeyIdentifier"))
            authorityKey = extension.value().toString().remove(QLatin1Char(':')).toLower().toLatin1();
    }
    return issuerKey.isEmpty() || authorityKey.isEmpty() || issuerKey == authorityKey;
}

// A time as this computer shows it.
QString localText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm t"));
}

} // namespace

PeltoNetworkExchange::PeltoNetworkExchange(const QNetworkRequest &request, QHttpMultiPart *body)
    : request(request)
    , body(body)
{
    // Moves into the network thread with the exchange.
    if (body)
        body->setParent(this);
}

PeltoNetworkExchange::~PeltoNetworkExchange()
{
    abort();
}

void PeltoNetworkExchange::start(QNetworkAccessManager *manager)
{
    if (ended || reply)
        return;
    reply = manager->post(request, body);
    // The body must outlive every read of it, which only the reply knows.
    if (body)
        body->setParent(reply);
    body = nullptr;
    connect(reply, &QNetworkReply::uploadProgress, this, &PeltoNetworkExchange::uploadProgress);
    connect(reply, &QNetworkReply::downloadProgress, this, &PeltoNetworkExchange::downloadProgress);
    connect(reply, &QNetworkReply::finished, this, &PeltoNetworkExchange::replyFinished);
    // Read, not ignored: the reply still fails on them. The certificates are
    // read while the handshake's thread waits for this slot: it frees them
    // later, once it goes on.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        clockText = clockRefusalText(errors, reply->sslConfiguration().peerCertificate(),
                                     request.sslConfiguration().caCertificates());
    });
}

QString PeltoNetworkExchange::clockRefusal(const QNetworkReply *reply)
{
    if (!reply || reply->error() != QNetworkReply::SslHandshakeFailedError)
        return QString();
    const QString text = reply->errorString();
    return text.endsWith(clockAdvice()) ? text : QString();
}

QString PeltoNetworkExchange::clockRefusalText(const QList<QSslError> &errors, const QSslCertificate &serverCertificate,
                                               const QList<QSslCertificate> &authorities)
{
    // The machine's own reading: the server's time is not known here.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(currentUnixTime());
    QSslCertificate server = serverCertificate;
    for (const QSslError &error : errors) {
        if (server.isNull() && !error.certificate().isNull() && !error.certificate().isSelfSigned())
            server = error.certificate();
    }
    // A trusted authority of the server's that is out of its dates. The
    // handshake leaves an expired one out of its trust and reports no issuer,
    // and names no certificate for one not yet valid.
    QSslCertificate authority;
    for (const QSslCertificate &candidate : authorities) {
        if (!server.isNull() && issuedBy(server, candidate) && outOfDates(candidate, now)) {
            authority = candidate;
            break;
        }
    }
    QSslCertificate blamed;
    for (const QSslError &error : errors) {
        QSslCertificate certificate;
        switch (error.error()) {
        case QSslError::CertificateNotYetValid:
        case QSslError::CertificateExpired:
            certificate = error.certificate().isNull() ? authority : error.certificate();
            break;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
            certificate = authority;
            break;
        default:
            return QString();
        }
        if (certificate.isNull())
            return QString();
        if (blamed.isNull())
            blamed = certificate;
    }
    if (blamed.isNull())
        return QString();
    const QString text = blamed == server
        ? tr("The server's certificate is not valid at this computer's time (%1): it is valid from %2 to %3.")
        : tr("The certificate of the server's authority is not valid at this computer's time (%1): "
             "it is valid from %2 to %3.");
    return text.arg(localText(now), localText(blamed.effectiveDate()), localText(blamed.expiryDate()))
        + QLatin1Char(' ') + clockAdvice();
}

void PeltoNetworkExchange::abort()
{
    ended = true;
    if (!reply)
        return;
    QNetworkReply *running = reply;
    reply = nullptr;
    running->disconnect(this);
    running->abort();
    running->deleteLater();
}

void PeltoNetworkExchange::replyFinished()
{
    QNetworkReply *finished = reply;
    if (!finished)
        return;
    reply = nullptr;
    ended = true;
    finished->disconnect(this);
    QString errorString = finished->errorString();
    if (finished->error() == QNetworkReply::SslHandshakeFailedError && !clockText.isEmpty())
        errorString = clockText;
    emit done(finished->error(), errorString,
              finished->attribute(QNetworkRequest::HttpStatusCodeAttribute),
              finished->attribute(QNetworkRequest::HttpReasonPhraseAttribute), finished->readAll());
    finished->deleteLater();
}
