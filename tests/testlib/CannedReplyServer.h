#pragma once
// A TLS stand-in for the server on a free loopback port that answers every
// whole request (head and Content-Length body) with HTTP 200 and a body the
// test makes, one request after another on kept-alive connections. For
// replies the real server never gives. Lives on the thread that made it.

#include <QByteArray>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>

class QSslSocket;

class CannedReplyServer : public QTcpServer
{
public:
    // Made for each answer, so it may carry the server's current time.
    using Reply = std::function<QByteArray()>;
    enum Ending { KeepAlive, CloseAfterAnswer };

    // Serves the folder's server.pem with its server-key.pem (an EC key).
    CannedReplyServer(const QString &certificateFolder, Reply reply, Ending ending = KeepAlive);

    QString baseUrl() const;

    // Read by the test: every byte received on any connection, and the
    // number of requests answered.
    QByteArray received;
    int answered = 0;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answerWholeRequests(QSslSocket *socket);

    Reply reply;
    Ending ending;
    QSslCertificate certificate;
    QSslKey privateKey;
    // What each open connection sent and was not answered yet.
    QHash<QSslSocket *, QByteArray> pending;
};
