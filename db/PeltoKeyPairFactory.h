#ifndef PELTOKEYPAIRFACTORY_H
#define PELTOKEYPAIRFACTORY_H

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class PeltoService;

namespace PeltoCore {

// Starts the key-generation requests that keep this device's stock of
// uploaded one-time keys filled. One exists per logged-in session: made by
// the first session start, deleted by the session close.
//
// Threads: lives in its own thread from the end of its constructor; its
// slots run there (acceptkeyrequests from the login's and the message
// check's threads arrives queued). The stock checks run in the caller's
// thread (the login request's). Its members are atomic (the counters, the
// instance) or the thread's own; the request maker is a copy under its
// guard. The destructor, called from the closing thread once the requests
// that use it have ended, quits and waits for the thread.
class PeltoKeyPairFactory : public QObject
{
    Q_OBJECT

public:
    // Builds and submits one key-generation request for (number, fallback),
    // connecting its completion to cleanupreq; installed by the request
    // layer. Runs in the factory's thread and may block there until the
    // request type's permit is free.
    using RequestMaker = std::function<void(PeltoKeyPairFactory *factory, int number, bool fallback)>;
    // Hands a finished request back to the request layer.
    using RequestRelease = std::function<void(PeltoService *)>;

    PeltoKeyPairFactory();
    ~PeltoKeyPairFactory() override;

    static void setRequestMaker(RequestMaker maker, RequestRelease release);
    // The session's factory, or null.
    static PeltoKeyPairFactory *instance();

    // After a login: re-enables fallback keys above the stock limit and asks
    // for a new fallback stock when there is none.
    void checkLocalKeys();
    // The server's count of this device's uploaded keys: above 100 is
    // enough; none left asks for a fallback stock.
    void checkServerKeyCount(int serverKeyCount);

    std::atomic<bool> enoughKeys{false};
    // Requests asked for so far (counted in the factory's thread).
    std::atomic<int> requestsMade{0};

signals:
    void acceptkeyrequests(int number, bool fallback);

public slots:
    void makerequest(int number, bool fallback);
    void cleanupreq(PeltoService *svc);

private:
    QThread thread;
};

} // namespace PeltoCore

#endif
