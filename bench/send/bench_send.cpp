// Prints: the median round trip of a bare request through the request
// framework; the median time from Alice's send until Bob holds the message
// opened (her send, then his check, download and opening: one process holds
// one session at a time, so the two halves run one after the other and are
// added); and messages per second through the send queue. Each target is
// printed against its floor measured in the same run: a bare round trip
// against a complete new TLS request by curl to the same server and path (its
// own total time, so the start of the curl process is not counted), and one
// message through the send queue against three bare round trips (validate,
// post, the rest).
//
// The client reads its deployment file before main(), so the program first
// writes one that trusts the loopback server's CA and starts itself again
// with that configuration.

#include "AccountTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUserWrappers.h"
#include "services/PeltoMsgrecvService.h"
#include "services/PeltoMsgsendService.h"
#include "services/PeltoUserValidatorService.h"

using namespace AccountTest;

namespace {

const QString password = QStringLiteral("Correct horse battery 42");
constexpr int rounds = 15;
constexpr int queuedSends = 50;

// A request that only travels: posted to a path that answers at once.
class BareRequest : public PeltoService
{
public:
    BareRequest() : PeltoService(requestTimeoutMs) {}
    void serviceExecute(PeltoService *svc) override
    {
        if (svc != this)
            return;
        initRequest(PeltoUtil::getEnvUrl);
        connect(this, &PeltoService::sendReply, this, [this](QNetworkReply *, QByteArray) {
            success = true;
            emit serviceExecuted(this);
        });
        connect(this, &PeltoService::sendError, this, [this](QNetworkReply *, QByteArray) { emit serviceExecuted(this); });
        addTextPart(QStringLiteral("json_secure"), QStringLiteral("{}"));
        sendRequest();
    }
};

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// One complete request by curl: a new TCP and TLS connection, the same
// multipart field and credential; its total time in ms, or -1.
double curlRequestMs()
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                QStringLiteral("%{time_total}"), QStringLiteral("--cacert"),
                QStringLiteral(PELTO_SERVER_CERT_DIR "/ca.pem"), QStringLiteral("-u"),
                QString::fromUtf8(serverCredential), QStringLiteral("-F"), QStringLiteral("json_secure={}"),
                PeltoUtil::getEnvUrl});
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = QString::fromLatin1(curl.readAllStandardOutput()).toDouble(&ok);
    return ok ? seconds * 1000 : -1;
}

// One bare request from its submission until its requester hears it is
// done, waited for in an event loop (a polling wait would add its sleeps);
// -1 when it failed or took over 30 s.
double bareRoundTripMs()
{
    auto *service = new BareRequest;
    QEventLoop loop;
    QObject::connect(service, &PeltoService::serviceExecuteDone, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    PeltoService::submit(service);
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    const bool ok = service->success && ms < 30000;
    PeltoService::release(service);
    return ok ? ms : -1;
}

const char *verdict(bool met)
{
    return met ? "meets the target" : "MISSES the target";
}

bool reexecConfigured(char **argv)
{
    if (qEnvironmentVariableIsSet("PELTO_BENCH_HOME"))
        return false;
    char pattern[] = "/tmp/pelto-bench-send-XXXXXX";
    const char *home = mkdtemp(pattern);
    if (!home)
        return false;
    const QString config = QString::fromLocal8Bit(home) + QStringLiteral("/.config/pelto");
    QDir().mkpath(config);
    QFile file(config + QStringLiteral("/deployment.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[server]\nca_file=" PELTO_SERVER_CERT_DIR "/ca.pem\n");
    file.close();
    setenv("PELTO_BENCH_HOME", home, 1);
    setenv("PELTO_BENCH_HOME_MADE", "1", 1);
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (QByteArray(home) + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (QByteArray(home) + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (QByteArray(home) + "/.cache").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execv("/proc/self/exe", argv);
    return false;
}

PeltoCore::PeltoConvo *conversationWith(const QString &userId, QString *group)
{
    PeltoCore::PeltoUser *user = validatedUser(userId);
    if (!user)
        return nullptr;
    if (group->isEmpty()) {
        int status = 0;
        *group = generateVGroupId({user}, &status);
    }
    if (PeltoCore::PeltoConvo *found = PeltoCore::PeltoConvo::findByVGroupId(*group))
        return found;
    return PeltoCore::PeltoConvo::PeltoConvoFromMembers(*group, QString(), {user}, -1);
}

bool sendOne(PeltoCore::PeltoConvo *convo, const QString &text)
{
    bool ok = false;
    runToReport(new PeltoMsgsendService(convo, text, {}, 3600, true), [&](PeltoMsgsendService *s) { ok = s->success; });
    return ok;
}

// Bob's check, download and opening of every new message; false when one
// did not open.
bool receiveAndOpen(const QString &group)
{
    bool ok = false;
    runToReport(new PeltoMsgrecvService, [&](PeltoMsgrecvService *s) { ok = s->success && s->messagesStored > 0; });
    PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::findByVGroupId(group);
    if (!ok || !convo)
        return false;
    PeltoNotifyList *list = convo->messages();
    list->semaphore.acquire();
    const QList<PeltoDBObject *> items = list->items.values();
    list->semaphore.release();
    for (PeltoDBObject *item : items) {
        auto *message = static_cast<PeltoCore::PeltoInbox *>(item);
        if (message->openState() == 1 && message->open() != 1)
            return false;
    }
    return true;
}

} // namespace

// The home reexecConfigured made goes with the run, whichever way main
// returns; a home given from outside stays.
struct MadeHome {
    ~MadeHome()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
    QString path;
};

int main(int argc, char **argv)
{
    reexecConfigured(argv);
    const MadeHome madeHome{qEnvironmentVariableIsSet("PELTO_BENCH_HOME_MADE")
                                ? qEnvironmentVariable("PELTO_BENCH_HOME")
                                : QString()};
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    LoopbackAccounts accounts(work.path());
    if (!accounts.start()) {
        std::fprintf(stderr, "bench_send: the server did not start\n");
        return 1;
    }
    const QString suffix = UsersTest::randomHex(3);
    const QString alice = QStringLiteral("alice") + suffix, bob = QStringLiteral("bob") + suffix;
    if (!accounts.registerDevice(QStringLiteral("bob"), bob, password).success
        || !accounts.registerDevice(QStringLiteral("alice"), alice, password).success) {
        std::fprintf(stderr, "bench_send: registration failed\n");
        return 1;
    }

    // Interleaved, so both see the same load of the machine.
    QVector<double> bare, curl;
    for (int i = 0; i < rounds; ++i) {
        const double floorMs = curlRequestMs();
        if (floorMs < 0) {
            std::fprintf(stderr, "bench_send: curl failed\n");
            return 1;
        }
        curl.append(floorMs);
        const double ms = bareRoundTripMs();
        if (ms < 0) {
            std::fprintf(stderr, "bench_send: a bare request failed\n");
            return 1;
        }
        bare.append(ms);
    }

    QString group;
    QVector<double> sendMs, receiveMs, total;
    for (int i = 0; i < rounds; ++i) {
        accounts.use(QStringLiteral("alice"));
        if (!accounts.login(alice, password).success)
            return 1;
        PeltoCore::PeltoConvo *convo = conversationWith(bob, &group);
        QElapsedTimer timer;
        timer.start();
        if (!convo || !sendOne(convo, QStringLiteral("round %1").arg(i)))
            return 1;
        const double sent = timer.nsecsElapsed() / 1e6;
        LoopbackAccounts::logout();
        accounts.use(QStringLiteral("bob"));
        if (!accounts.login(bob, password).success)
            return 1;
        timer.restart();
        if (!receiveAndOpen(group))
            return 1;
        const double received = timer.nsecsElapsed() / 1e6;
        LoopbackAccounts::logout();
        sendMs.append(sent);
        receiveMs.append(received);
        total.append(sent + received);
    }

    accounts.use(QStringLiteral("alice"));
    if (!accounts.login(alice, password).success)
        return 1;
    PeltoCore::PeltoConvo *convo = conversationWith(bob, &group);
    Completions completions;
    completions.releaseAtOnce = true;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < queuedSends; ++i) {
        auto *service = new PeltoMsgsendService(convo, QStringLiteral("queued %1").arg(i), {}, 3600, true);
        completions.watch(service);
        PeltoService::submit(service);
    }
    if (!QTest::qWaitFor([&] { return completions.done.size() == queuedSends; }, 120000))
        return 1;
    const double queueSeconds = timer.nsecsElapsed() / 1e9;
    LoopbackAccounts::logout();

    const double bareMs = median(bare), curlMs = median(curl);
    const double perQueued = queueSeconds * 1000 / queuedSends;
    std::printf("bare request round trip (median of %d):          %8.1f ms\n", rounds, bareMs);
    std::printf("floor, curl's new TLS request (median of %d):      %8.1f ms\n", rounds, curlMs);
    std::printf("  ratio %.2f (target at most 2): %s\n", bareMs / curlMs, verdict(bareMs <= 2 * curlMs));
    std::printf("send until accepted (median):                      %8.1f ms\n", median(sendMs));
    std::printf("check, download and open (median):                 %8.1f ms\n", median(receiveMs));
    std::printf("send until opened by the recipient (median):       %8.1f ms\n", median(total));
    std::printf("messages through the send queue:                   %8.1f per second (%d sends)\n",
                queuedSends / queueSeconds, queuedSends);
    std::printf("one message through the send queue:                %8.1f ms\n", perQueued);
    std::printf("  %.2f bare round trips (target at most 3): %s\n", perQueued / bareMs,
                verdict(perQueued <= 3 * bareMs));
    stopServiceReaper();
    return 0;
}
