#ifndef PELTONETWORKACCESS_H
#define PELTONETWORKACCESS_H

#include <QSet>
#include <QString>
#include <QThread>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one network access manager through which every request to the
// messaging server travels, on a thread of its own for the life of the
// process. Its connections stay open between requests, so a request after
// the first needs neither a new TCP connection nor a new TLS handshake; every
// new connection is still verified against the request's TLS settings.
//
// Threads: the object is a QThread moved into itself, made by the first
// post() and ended by stop() (stopServiceFramework), which returns once Qt's
// HTTP thread has ended too. post() and stop() may be called from any
// thread; the manager, its replies and the exchanges live only in this thread.
class PeltoNetworkAccess : public QThread
{
    Q_OBJECT
public:
    // Posts the form to the request's URL from the network thread and returns
    // the caller's view of the reply, made in the calling thread with the
    // given parent: its signals (progress, finished) arrive there, abort()
    // ends the request in the network thread, and deleting it ends the
    // request if it still runs. The body is taken over.
    static QNetworkReply *post(const QNetworkRequest &request, QHttpMultiPart *body, QObject *parent);

    // Ends the network thread with its connections and waits for it; a
    // later post() starts a new one.
    static void stop();

protected:
    void run() override;

private:
    PeltoNetworkAccess();
    static PeltoNetworkAccess *instance();
    // Network thread only: the manager, made on first use.
    QNetworkAccessManager *manager();
    void connectionEncrypted(QNetworkReply *reply);

    QNetworkAccessManager *accessManager = nullptr;
    // Network thread only: the task IDs of Qt's HTTP threads when the manager
    // was made, and the one of its own HTTP thread once found (Linux).
    QSet<QString> threadsBeforeManager;
    QString httpThread;
};

#endif
