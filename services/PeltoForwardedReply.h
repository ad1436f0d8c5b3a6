#ifndef PELTOFORWARDEDREPLY_H
#define PELTOFORWARDEDREPLY_H

#include <QByteArray>
#include <QNetworkReply>

class PeltoNetworkExchange;

// A request's reply as its requester sees it, while the request itself runs
// in the network thread (PeltoNetworkAccess). Progress and the outcome arrive
// queued; when it finishes it holds the status, the error and the body, read
// as from any reply.
//
// Threads: lives in the requester's thread, where all its signals are
// emitted. It owns its exchange in the network thread: abort() and its
// deletion reach the exchange only by posting to that thread (its signals
// are cut before its deletion is posted), and the exchange reaches it only
// through queued signals, which Qt drops once it is deleted.
class PeltoForwardedReply : public QNetworkReply
{
    Q_OBJECT
public:
    PeltoForwardedReply(const QNetworkRequest &request, PeltoNetworkExchange *exchange, QObject *parent);
    ~PeltoForwardedReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void forwardUpload(qint64 bytesSent, qint64 bytesTotal);
    void forwardDownload(qint64 bytesReceived, qint64 bytesTotal);
    void arrive(int error, const QString &errorString, const QVariant &status, const QVariant &reason,
                const QByteArray &body);

    PeltoNetworkExchange *exchange;
    QByteArray content;
    qint64 offset = 0;
};

#endif
