#ifndef PELTONETWORKEXCHANGE_H
#define PELTONETWORKEXCHANGE_H

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslError>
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
//
// TLS errors are never ignored: a handshake with any of them fails. One
// refused only for certificate dates is passed on with words for the user
// (see clockRefusal), since the likely cause is this computer's clock.
class PeltoNetworkExchange : public QObject
{
    Q_OBJECT
public:
    // Takes over the body.
    PeltoNetworkExchange(const QNetworkRequest &request, QHttpMultiPart *body);
    ~PeltoNetworkExchange() override;

    void start(QNetworkAccessManager *manager);

    // The text of a finished reply whose handshake was refused only because a
    // certificate is not valid at this computer's time, naming the clock;
    // empty for every other outcome. Any thread, on a reply of its own.
    static QString clockRefusal(const QNetworkReply *reply);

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
    // Words for a handshake refused for certificate dates alone (the
    // server's, or those of a trusted authority that issued it); empty when
    // another fault is among the errors, which a clock would not mend.
    static QString clockRefusalText(const QList<QSslError> &errors, const QSslCertificate &serverCertificate,
                                    const QList<QSslCertificate> &authorities);

    QNetworkRequest request;
    QHttpMultiPart *body = nullptr;
    QPointer<QNetworkReply> reply;
    bool ended = false;
    // The words for a handshake refused for certificate dates alone.
    QString clockText;
};

#endif
