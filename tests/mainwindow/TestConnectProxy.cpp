/*
 * Each accepted socket is read until a full request head has arrived, then answered with 405, 407
 * or a tunnel. The parsing state lives in dynamic properties on the socket, so several clients can
 * be served at once. Once a tunnel is opened, signal connections between the two sockets carry the
 * bytes.
 */
#include "TestConnectProxy.h"

#include <QTcpSocket>

// The whole header value is built once and compared as bytes: user "u" with password "p" gives
// "Basic dTpw".
TestConnectProxy::TestConnectProxy(const QByteArray &user, const QByteArray &password)
    : expectedAuth("Basic " + (user + ':' + password).toBase64())
{
    connect(&server, &QTcpServer::newConnection, this, &TestConnectProxy::onConnection);
}

bool TestConnectProxy::listen()
{
    // Port 0 lets the system pick a free port, so port() is meaningful only after this succeeds.
    return server.listen(QHostAddress::LocalHost, 0);
}

void TestConnectProxy::onConnection()
{
    while (QTcpSocket *client = server.nextPendingConnection()) {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onRequestBytes(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void TestConnectProxy::onRequestBytes(QTcpSocket *client)
{
    // In a tunnel the bytes must stay unread here, for the forwarding slot that openTunnel
    // connects.
    if (client->property("tunnel").toBool())
        return;
    QByteArray buffer = client->property("buffer").toByteArray() + client->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    // A head may come in pieces; the part so far waits in the property for the next readyRead.
    if (end < 0) {
        client->setProperty("buffer", buffer);
        return;
    }
    client->setProperty("buffer", buffer.mid(end + 4));
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QByteArray auth;
    for (const QByteArray &line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        if (line.left(colon).trimmed().toLower() == "proxy-authorization")
            auth = line.mid(colon + 1).trimmed();
    }
    const QString target = QString::fromLatin1(requestLine.value(1));
    if (requestLine.value(0) != "CONNECT") {
        client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
    } else if (auth != expectedAuth) {
        // The socket stays open after a 407, so the client can retry on it with credentials.
        refused.append(target);
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                      "Content-Length: 0\r\n\r\n");
    } else {
        openTunnel(client, target);
    }
}

void TestConnectProxy::openTunnel(QTcpSocket *client, const QString &target)
{
    // Splits at the last colon: "inside.test:443" gives "inside.test" and 443.
    const QString host = target.section(QLatin1Char(':'), 0, -2);
    const quint16 targetPort = quint16(target.section(QLatin1Char(':'), -1).toUInt());
    tunnels.append(target);
    client->setProperty("tunnel", true);
    // As a child of the client, the upstream socket is deleted along with it.
    auto *upstream = new QTcpSocket(client);
    connect(upstream, &QTcpSocket::connected, client, [client] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    });
    connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
    upstream->connectToHost(hosts.value(host, QHostAddress(host)), targetPort);
}
