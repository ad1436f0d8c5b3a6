#pragma once
// A small HTTP CONNECT proxy for tests: demands Basic credentials (compared
// as the client encodes them; Qt sends Latin-1), maps host names it knows to
// addresses (as a company proxy resolves inside names), and then tunnels the
// bytes both ways. Runs in the test's thread.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

class TestConnectProxy : public QObject
{
    Q_OBJECT
public:
    TestConnectProxy(const QByteArray &user, const QByteArray &password);

    bool listen();
    quint16 port() const { return server.serverPort(); }
    void addHost(const QString &name, const QHostAddress &address) { hosts.insert(name, address); }

    // "host:port" of every tunnel opened, and of every request refused for
    // missing or wrong credentials.
    QStringList tunnels;
    QStringList refused;

private:
    void onConnection();
    void onRequestBytes(QTcpSocket *client);
    void openTunnel(QTcpSocket *client, const QString &target);

    QTcpServer server;
    QByteArray expectedAuth;
    QHash<QString, QHostAddress> hosts;
};
