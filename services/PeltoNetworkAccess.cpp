#include "services/PeltoNetworkAccess.h"

#include "services/PeltoForwardedReply.h"
#include "services/PeltoNetworkExchange.h"
#include "services/PeltoServiceGlobals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#endif

namespace {

QMutex accessGuard;
PeltoNetworkAccess *networkAccess = nullptr;

// The name Linux shows for Qt's HTTP thread ("QNetworkAccessManager thread"
// cut to 15 bytes).
const QByteArray httpThreadName = QByteArrayLiteral("QNetworkAccessM");

// The process's threads of that name (Linux; none elsewhere).
QSet<QString> httpThreads()
{
    QSet<QString> found;
#ifdef Q_OS_LINUX
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == httpThreadName)
            found.insert(task);
    }
#endif
    return found;
}

bool threadAlive(const QString &task)
{
    return QFile::exists(QStringLiteral("/proc/self/task/%1").arg(task));
}

// Qt's HTTP client writes a request's head and its body in two writes, the
// body only after a round trip between threads, and leaves Nagle's algorithm
// on: the body then waits for the server's delayed acknowledgement of the
// head (about 40 ms on every request). Qt gives no hold of the socket, so
// the connections to the server's port are found among the process's own
// descriptors and sent without delay. Called while Qt's HTTP thread waits on
// the new connection's handshake signal, before the first request on it is
// written; setting the option again on a socket that has it changes nothing.
void sendWithoutDelayToPort(int port)
{
#ifdef Q_OS_LINUX
    DIR *descriptors = opendir("/proc/self/fd");
    if (!descriptors)
        return;
    const int own = dirfd(descriptors);
    while (const dirent *entry = readdir(descriptors)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        sockaddr_storage peer = {};
        socklen_t length = sizeof peer;
        if (getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        int peerPort = -1;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (peerPort != port || getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0
            || type != SOCK_STREAM)
            continue;
        const int on = 1;
        setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    closedir(descriptors);
#else
    Q_UNUSED(port);
#endif
}

} // namespace

PeltoNetworkAccess::PeltoNetworkAccess()
    : QThread(nullptr)
{
    setObjectName(QStringLiteral("PeltoNetworkAccess"));
}

PeltoNetworkAccess *PeltoNetworkAccess::instance()
{
    if (!networkAccess) {
        networkAccess = new PeltoNetworkAccess;
        networkAccess->moveToThread(networkAccess);
        networkAccess->start();
        // The thread and its manager end before the application object.
        keepServiceShutdownFirst();
    }
    return networkAccess;
}

QNetworkReply *PeltoNetworkAccess::post(const QNetworkRequest &request, QHttpMultiPart *body, QObject *parent)
{
    QMutexLocker lock(&accessGuard);
    PeltoNetworkAccess *network = instance();
    auto *exchange = new PeltoNetworkExchange(request, body);
    auto *reply = new PeltoForwardedReply(request, exchange, parent);
    exchange->moveToThread(network);
    QMetaObject::invokeMethod(
        exchange, [network, exchange] { exchange->start(network->manager()); }, Qt::QueuedConnection);
    return reply;
}

void PeltoNetworkAccess::stop()
{
    PeltoNetworkAccess *old = nullptr;
    {
        QMutexLocker lock(&accessGuard);
        old = networkAccess;
        networkAccess = nullptr;
    }
    if (!old)
        return;
    old->quit();
    old->wait();
    delete old;
}

void PeltoNetworkAccess::run()
{
    exec();
    // Its replies and connections go with it, in this thread. The manager
    // waits at most 5 s for its HTTP thread and then leaves it running,
    // freeing connections while the process ends: that thread is waited for
    // here, bounded only so that a stuck one cannot hold the exit for ever.
    delete accessManager;
    accessManager = nullptr;
    if (httpThread.isEmpty())
        return;
    const QDeadlineTimer bound(60000);
    while (threadAlive(httpThread) && !bound.hasExpired())
        QThread::msleep(5);
    if (threadAlive(httpThread))
        qWarning("Qt's HTTP thread still runs at the network thread's end");
}

QNetworkAccessManager *PeltoNetworkAccess::manager()
{
    if (!accessManager) {
        threadsBeforeManager = httpThreads();
        accessManager = new QNetworkAccessManager;
        connect(accessManager, &QNetworkAccessManager::encrypted, this, &PeltoNetworkAccess::connectionEncrypted);
    }
    return accessManager;
}

void PeltoNetworkAccess::connectionEncrypted(QNetworkReply *reply)
{
    // The manager's HTTP thread exists once a connection is encrypted: the
    // one thread of its name that is new since the manager was made.
    if (httpThread.isEmpty()) {
        const QSet<QString> added = httpThreads() - threadsBeforeManager;
        if (added.size() == 1)
            httpThread = *added.cbegin();
    }
    sendWithoutDelayToPort(reply->url().port(443));
}
