#ifndef SERVICETESTSUPPORT_H
#define SERVICETESTSUPPORT_H

// What the service tests share: the manager thread of a real start-up, a
// collector of completions in the test's thread, and a loopback server that
// takes connections and never answers.

#include "testlib/TestServiceManager.h"
#include "app/PeltoGlobals.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

namespace ServiceTest {

// Start-up's part of the framework: the meta type and the manager thread.
inline void startServiceManager()
{
    TestServiceManager::start();
}

inline int liveCount(int type)
{
    return liveServiceCounts[type].load();
}

// Lives in the test's thread and receives serviceExecuteDone queued, as a
// requester does.
class Completions : public QObject
{
    Q_OBJECT
public:
    QList<PeltoService *> done;
    bool releaseAtOnce = false;

    void watch(PeltoService *service)
    {
        connect(service, &PeltoService::serviceExecuteDone, this, &Completions::onDone, Qt::QueuedConnection);
    }

public slots:
    void onDone(PeltoService *svc)
    {
        done.append(svc);
        if (releaseAtOnce)
            PeltoService::release(svc);
    }
};

// Accepts connections and reads what arrives, answering nothing. With TLS
// it completes the handshake with the loopback certificate first, so the
// client's whole request body goes up.
class SilentServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit SilentServer(bool tls) : tls(tls)
    {
        if (tls) {
            QFile cert(QStringLiteral(PELTO_SERVER_CERT_DIR "/server.pem"));
            QFile key(QStringLiteral(PELTO_SERVER_CERT_DIR "/server-key.pem"));
            cert.open(QIODevice::ReadOnly);
            key.open(QIODevice::ReadOnly);
            certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
            privateKey = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
        }
        listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const
    {
        return QStringLiteral("https://127.0.0.1:%1/service/110/src").arg(serverPort());
    }

    // Stops listening and closes every connection taken so far, as a server
    // that goes away (the HTTP client may try once more; that is refused).
    void dropConnections()
    {
        close();
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->abort();
    }

    QByteArray received;
    bool tls;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!tls) {
            auto *socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received += socket->readAll(); });
            return;
        }
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(privateKey);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { received += socket->readAll(); });
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate;
    QSslKey privateKey;
};

} // namespace ServiceTest

#endif
