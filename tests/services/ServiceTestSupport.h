#ifndef SERVICETESTSUPPORT_H
#define SERVICETESTSUPPORT_H

// What the service tests share: the manager thread of a real start-up, a
// collector of completions in the test's thread, a loopback server that
// takes connections and never answers, and one that answers on kept-alive
// connections.

#include "testlib/TestServiceManager.h"
#include "app/PeltoGlobals.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"

#include <QFile>
#include <QHash>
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

// Answers HTTPS requests on kept-alive connections, as the messaging server
// does: each request is read whole and answered "ok" at once, unless its
// path ends with a held path (answered on releaseHeld()), a silent one (never
// answered) or a refused one (401 with a Basic challenge, connection kept).
// Counts the connections it took and keeps every request's head.
class AnsweringServer : public QTcpServer
{
    Q_OBJECT
public:
    AnsweringServer()
    {
        QFile cert(QStringLiteral(PELTO_SERVER_CERT_DIR "/server.pem"));
        QFile key(QStringLiteral(PELTO_SERVER_CERT_DIR "/server-key.pem"));
        cert.open(QIODevice::ReadOnly);
        key.open(QIODevice::ReadOnly);
        certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
        privateKey = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
        listen(QHostAddress::LocalHost, 0);
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1/service/110/src/%2").arg(serverPort()).arg(path);
    }

    void releaseHeld()
    {
        const QList<QSslSocket *> sockets = held;
        held.clear();
        for (QSslSocket *socket : sockets)
            answer(socket, "200 OK", QByteArray());
    }

    QString heldPath = QStringLiteral("held.php");
    QString silentPath = QStringLiteral("silent.php");
    QString refusedPath = QStringLiteral("refused.php");
    // Closes a kept-alive connection when the next request arrives on it,
    // unread and unanswered, as a server whose idle close crosses the request.
    bool dropReused = false;
    int connections = 0;
    int dropped = 0;
    QList<QByteArray> heads;
    QList<QSslSocket *> held;
    QList<QSslSocket *> silent;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(privateKey);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequests(socket); });
        socket->startServerEncryption();
    }

private:
    void readRequests(QSslSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        if (dropReused && served.value(socket) > 0) {
            dropReused = false;
            ++dropped;
            socket->abort();
            return;
        }
        for (;;) {
            const int headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buffer.left(headEnd);
            qint64 length = 0;
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer.size() < headEnd + 4 + length)
                return;
            buffer.remove(0, int(headEnd + 4 + length));
            heads.append(head);
            ++served[socket];
            const QByteArray path = head.split(' ').value(1);
            if (path.endsWith(silentPath.toLatin1()))
                silent.append(socket);
            else if (path.endsWith(heldPath.toLatin1()))
                held.append(socket);
            else if (path.endsWith(refusedPath.toLatin1()))
                answer(socket, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"pelto\"\r\n");
            else
                answer(socket, "200 OK", QByteArray());
        }
    }

    static void answer(QSslSocket *socket, const QByteArray &status, const QByteArray &extraHeaders)
    {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\n" + extraHeaders
                      + "Content-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
    }

    QSslCertificate certificate;
    QSslKey privateKey;
    QHash<QSslSocket *, QByteArray> buffers;
    QHash<QSslSocket *, int> served;
};

} // namespace ServiceTest

#endif
