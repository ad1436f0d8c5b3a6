#ifndef PELTONETWORKEXCHANGE_H
#define PELTONETWORKEXCHANGE_H

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

// The network thread's side of one request: posts it, passes on its progress
// and, once it is over, everything its requester reads of it, then lets the
// reply go. Only values cross threads; the reply never leaves this thread.
//
// Threads: built in the requester's thread, then moved into the network
// thread before start(); from there on every member runs in the network
// thread. Its owner is the requester's PeltoForwardedReply, which deletes it
// with deleteLater(); deleting it ends a request that still runs.
class PeltoNetworkExchange : public QObject
{
    Q_OBJECT
public:
    // Takes over the body.
    PeltoNetworkExchange(const QNetworkRequest &request, QHttpMultiPart *body);
    ~PeltoNetworkExchange() override;

    void start(QNetworkAccessManager *manager);

public slots:
    // Ends the request; nothing more is passed on.
    void abort();

signals:
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void done(int error, const QString &errorString, const QVariant &status, const QVariant &reason,
              const QByteArray &body);

private:
    void replyFinished();

    QNetworkRequest request;
    QHttpMultiPart *body = nullptr;
    QPointer<QNetworkReply> reply;
    bool ended = false;
};

#endif
