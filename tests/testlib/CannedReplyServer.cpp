/*
 * Serves HTTPS on the loopback address and answers each complete request with status 200 and a
 * body taken from a callback. Decrypted bytes collect per socket until a whole request is there,
 * so one split over several reads and several arriving in one read both work. The chosen ending
 * decides whether the connection closes after its first answer or stays open for more.
 */
#include "testlib/CannedReplyServer.h"

#include <QFile>
#include <QSslSocket>

namespace {
QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
}

CannedReplyServer::CannedReplyServer(const QString &certificateFolder, Reply reply, Ending ending)
    : reply(std::move(reply)),
      ending(ending),
      certificate(readFile(certificateFolder + QStringLiteral("/server.pem")), QSsl::Pem),
      privateKey(readFile(certificateFolder + QStringLiteral("/server-key.pem")), QSsl::Ec, QSsl::Pem)
{
    // Port 0 lets the system pick a free port, which baseUrl() reads back through serverPort().
    listen(QHostAddress::LocalHost, 0);
}

QString CannedReplyServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/service/110/src").arg(serverPort());
}

void CannedReplyServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(privateKey);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { answerWholeRequests(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        pending.remove(socket);
        socket->deleteLater();
    });
    // Certificate and key must be set before this, since the handshake presents them to the
    // client.
    socket->startServerEncryption();
}

void CannedReplyServer::answerWholeRequests(QSslSocket *socket)
{
    const QByteArray arrived = socket->readAll();
    received += arrived;
    // A connection told to close takes no further request.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray &buffer = pending[socket];
    buffer += arrived;
    for (;;) {
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = buffer.left(headEnd).toLower();
        const int at = head.indexOf("content-length:");
        const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        // With headEnd 40 and a content length of 5, the request is whole at 49 bytes; until then
        // the buffer waits for the next readyRead.
        if (buffer.size() - headEnd - 4 < length)
            return;
        buffer.remove(0, headEnd + 4 + length);
        const QByteArray body = reply();
        ++answered;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                      + (ending == CloseAfterAnswer ? "\r\nConnection: close\r\n\r\n" : "\r\n\r\n") + body);
        if (ending == CloseAfterAnswer) {
            // This destroys the entry that buffer refers to, so the loop must not run again.
            pending.remove(socket);
            socket->disconnectFromHost();
            return;
        }
    }
}
