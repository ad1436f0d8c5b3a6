#ifndef PELTOSERVICE_H
#define PELTOSERVICE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QVariant>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Base of every request to the messaging server and of the few local jobs that
// must stay out of the GUI thread.
//
// Threads: the object is constructed in the requester's thread, then moved by
// submit() into the thread it is itself (QThread::run is the plain event
// loop). From then on serviceExecute, the reply, error, progress and time-out
// slots and requestDone run in that thread, one at a time, and the body while
// it is built, the reply as the service sees it and the timer live there.
// sendRequest hands the request to the one network thread
// (PeltoNetworkAccess), whose kept-alive connections every request shares;
// the reply's progress and outcome come back queued, and the time-out aborts
// the request there. The requester touches
// the object only before submit() and between its queued serviceExecuteDone
// and release(); the reaper thread deletes it.
//
// Contract of a requester: construct (a limited type may block for its
// permit), connect serviceExecuteDone (queued from another thread), submit()
// once, read success, errorText and the result fields in the completion slot,
// release() as the last access.
//
// One retry, the same for every request to the messaging server: a refusal
// of the request's time that carries the server's time teaches the core the
// server's clock, and the request goes out once more, signed anew in that
// time (sendReply and sendError see only the second outcome). Nothing else
// here retries. A time refusal that cannot be corrected that way reaches the
// service as it came, and the server-code text of its code names the
// computer's clock (PeltoAPICodeStrings).
class PeltoService : public QThread
{
    Q_OBJECT
public:
    // -1: transport error or time-out; 1: a reply arrived.
    enum svcNetStatus_t { svcNetError = -1, svcNetConnected = 1 };
    Q_ENUM(svcNetStatus_t)

    // timeoutMs 0: no inactivity timer, the request waits for its reply.
    explicit PeltoService(int timeoutMs);
    ~PeltoService() override;

    // Hand-over of a newly built service; the caller keeps no ownership.
    static void submit(PeltoService *service);
    // The requester's last access: schedules the network objects for deletion
    // in the service's thread, changing nothing of the service, and lets the
    // reaper end the thread and delete the service.
    static void release(PeltoService *service);

    qint32 type = 0;
    QString errorText;
    bool success = false;
    // Set only by services that talk to other hosts than the messaging server.
    bool noDefaultAuth = false;
    // Made only by the services that talk to other hosts, for their own
    // requests; requests to the messaging server go through sendRequest.
    // The network objects live in the service's thread, where each is
    // forgotten as it is deleted: release() only hands them to deleteLater
    // (an answer to a request still out may yet run there).
    QPointer<QNetworkAccessManager> networkManager;
    QPointer<QHttpMultiPart> multiPart;
    QNetworkReply *currentReply = nullptr;
    QUrl url;
    QMap<QString, QString> headers;
    qint32 timeoutMs = 0;
    QPointer<QTimer> timeoutTimer;
    qint64 lastBytesSent = 0;
    qint64 lastBytesReceived = 0;
    bool sessionWorkCounted = false;
    // Parameters from the requester, filled before submission.
    QList<QVariant> values;
    // Started by release(); the reaper leaves the service alone until
    // reapDelayMs after it.
    QElapsedTimer released;

    // Starts counted session work (see beginSessionWork), ended once by
    // requestDone after the completion handlers ran; false, counting
    // nothing, when the session is closing.
    bool beginSessionWork();

    // Request building, always in the service's own thread: initRequest, the
    // parts ("json_secure", "json_id", "blob" as far as used), sendRequest.
    void initRequest(const QString &urlText);
    void addTextPart(const QString &name, const QString &value);
    void addFilePart(const QString &name, const QByteArray &bytes);
    void sendRequest();

    // Error bytes of sendError read back as text (UTF-8 up to the first zero).
    static QString errorBytesText(const QByteArray &bytes);

    // The request's parts as added, kept until its outcome for the one
    // resend after a time refusal (the blob is shared, not copied).
    struct RequestPart {
        QString name;
        QByteArray body;
        bool file = false;
    };
    QList<RequestPart> requestParts;
    // Set once the request was signed anew after a time refusal.
    bool timeRetried = false;

signals:
    void sendReply(QNetworkReply *reply, QByteArray replyBytes);
    void sendError(QNetworkReply *reply, QByteArray replyBytes);
    void networkStatusSignal(PeltoService::svcNetStatus_t status);
    void signalReceivedSuspendedAccountError();
    void reapService(PeltoService *svc);
    void serviceExecuted(PeltoService *svc);
    void makeRequest(PeltoService *svc);
    void serviceExecuteDone(PeltoService *svc);

public slots:
    void gotReply(QNetworkReply *reply);
    void gotTimeout();
    virtual void requestDone(PeltoService *svc);
    virtual void sendProgress(qlonglong bytesSent, qlonglong bytesTotal);
    virtual void receiveProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    virtual void serviceExecute(PeltoService *svc);

protected:
    // Called by submit() in the requester's thread, before the service moves
    // to its own thread.
    virtual void submitting() {}

private:
    void restartTimer();
    void stopTimer();
    void appendPart(const RequestPart &part);
    // On a time refusal: true when the request went out again signed in the
    // server's time; otherwise the refusal is noted for its text, false.
    bool resendAfterTimeRefusal(const QByteArray &replyBytes);
};

#endif
