// How long a message takes from the moment A's send completes to its row
// shown on B's screen, over loopback against the real pelto-server. B is the
// real main window (offscreen) in this process, logged in, with its
// conversation with A open and its session tick running as in use; A is
// pelto-script in a process with a home of its own, fed one send at a time.
//
// A's side is timed by the script itself: the bench writes "time", "send" and
// "time" at once, so the first "time" runs as the lines arrive and the second
// prints how long the send took; the send completed that long after the
// bench wrote the lines (both sides read monotonic clocks, in ms). B's side is
// the first paint of the message list after the message's row was added.
// Each send waits a different time first, so the sends fall at every point of
// B's tick.
//
// Prints: every send, then the median and the worst.
// Target: within one session tick (960 ms) plus 10 ms.

#include "bench/BenchOwnHome.h"
#include "mainwindow/peltoMain.h"

#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "forms/ui_ScrSession.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "session/ScrSession.h"
#include "tests/session/ScriptPeer.h"
#include "testlib/SessionWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

const QString userId = QStringLiteral("benchrecv");
const QString password = QStringLiteral("bench recv pw");
const QString peerId = QStringLiteral("benchsend");
const QString peerPassword = QStringLiteral("bench send pw");
constexpr int sends = 12;

QElapsedTimer benchClock;

double nowMs()
{
    return double(benchClock.nsecsElapsed()) / 1e6;
}

// A's process: lines written as the bench goes, its printed lines gathered.
class Peer
{
public:
    explicit Peer(QProcess &process) : process(process) {}

    bool write(const QString &lines)
    {
        process.write(lines.toUtf8());
        return process.waitForBytesWritten(5000);
    }

    // Waits (events running) for the printed line; the lines before it,
    // since the last wait, go to `before`.
    bool waitForLine(const QString &line, int timeoutMs, QStringList *before = nullptr)
    {
        const bool seen = QTest::qWaitFor(
            [&] {
                pending += QString::fromUtf8(process.readAllStandardOutput());
                return pending.split(QLatin1Char('\n')).contains(line);
            },
            timeoutMs);
        if (!seen)
            return false;
        QStringList lines = pending.split(QLatin1Char('\n'));
        const int at = lines.indexOf(line);
        if (before)
            *before = lines.mid(0, at);
        pending = lines.mid(at + 1).join(QLatin1Char('\n'));
        return true;
    }

    QString errors() { return QString::fromUtf8(process.readAllStandardError()); }

private:
    QProcess &process;
    QString pending;
};

// When the message list gets a row, and when it is next painted.
class RowWatch : public QObject
{
public:
    explicit RowWatch(QListWidget *list) : list(list)
    {
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, [this] {
            if (armed && addedAt < 0)
                addedAt = nowMs();
        });
        list->viewport()->installEventFilter(this);
    }

    void arm()
    {
        armed = true;
        addedAt = shownAt = -1;
    }

    bool armed = false;
    double addedAt = -1;
    double shownAt = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == list->viewport() && event->type() == QEvent::Paint && armed && addedAt >= 0 && shownAt < 0)
            shownAt = nowMs();
        return false;
    }

private:
    QListWidget *list;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n == 0 ? 0 : (n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2);
}

int fail(SessionWindowFixture &fixture, const char *what, const QString &detail = QString())
{
    std::printf("%s %s\n", what, qPrintable(detail));
    fixture.tearDown();
    return 1;
}

// B opens the conversation with A once A's first message has come: as a
// click on its row does.
bool openConversation(SessionWindowFixture &fixture)
{
    ScrSession *screen = fixture.session();
    Ui_ScrSession *ui = screen->form();
    const bool listed = QTest::qWaitFor(
        [&] {
            if (!screen->convoDelegate()->boundList)
                screen->setConvoList(PeltoCore::PeltoConvo::convoList());
            fixture.window()->refreshStart();
            return ui->lvConvos->count() >= 1;
        },
        30000);
    if (!listed)
        return false;
    QListWidgetItem *item = ui->lvConvos->item(0);
    screen->onConvoClicked(item);
    auto *convo = static_cast<PeltoCore::PeltoConvo *>(static_cast<ConvoMember *>(item)->object);
    return QTest::qWaitFor(
        [&] { return fixture.window()->convoMessages == convo->messages() && ui->lvMessages->count() >= 1; }, 20000);
}

} // namespace

int main(int argc, char **argv)
{
    if (!isBenchChild()) {
        QProcessEnvironment build;
        build.insert(QStringLiteral("PELTO_BUILD_DIR"), QStringLiteral(PELTO_BUILD_DIR));
        return runInOwnHome(argc, argv, PELTO_SERVER_CA_FILE, build);
    }
    QApplication app(argc, argv);
    benchClock.start();
    SessionWindowFixture fixture;
    if (!fixture.setUp(userId, password)) {
        std::printf("set-up failed: %s\n", qPrintable(fixture.failure()));
        return 1;
    }
    QTemporaryDir work;
    ScriptPeer peerHome(work.path() + QStringLiteral("/peer"), fixture.server());
    const ScriptPeer::Run registered =
        peerHome.run(QStringLiteral("set $userid %1\nset $password \"%2\"\nregister\nprint registered $(?)\n")
                         .arg(peerId, peerPassword));
    if (!registered.out.contains(QStringLiteral("registered 1")))
        return fail(fixture, "A's registration failed:", registered.report());

    QProcess process;
    if (!peerHome.startInteractive(process, 600))
        return fail(fixture, "pelto-script did not start");
    Peer peer(process);
    QStringList lines;
    peer.write(QStringLiteral("set $userid %1\nset $password \"%2\"\nlogin\nTEST login\nvalidate %3\nTEST validate\n"
                              "findconvo\nadduser %3\nfind\nTEST find\nmsgtext the first word\nmsgttl 3600\n"
                              "newmsg\nTEST newmsg\nsend\nTEST send\nprint ready\n")
                   .arg(peerId, peerPassword, userId));
    if (!peer.waitForLine(QStringLiteral("ready"), 120000, &lines) || lines.join(QLatin1Char('\n')).contains("FAIL"))
        return fail(fixture, "A could not log in and send:", lines.join(QLatin1Char('\n')) + peer.errors());
    if (!openConversation(fixture))
        return fail(fixture, "B did not get the conversation");

    QListWidget *list = fixture.session()->form()->lvMessages;
    RowWatch watch(list);
    QList<double> latencies, sendTimes, paintDelays;
    QRegularExpression sendTime(QStringLiteral("^since last time: (\\d+) ms$"));
    for (int n = 1; n <= sends; ++n) {
        peer.write(QStringLiteral("msgtext bench message %1\nnewmsg\nTEST newmsg\nprint composed %1\n").arg(n));
        if (!peer.waitForLine(QStringLiteral("composed %1").arg(n), 20000, &lines))
            return fail(fixture, "A could not compose:", peer.errors());
        // A different point of B's tick for every send.
        QTest::qWait(1200 + int(QRandomGenerator::global()->bounded(2000)));
        const int rowsBefore = list->count();
        watch.arm();
        peer.write(QStringLiteral("time\nsend\nTEST send\ntime\nprint sent %1\n").arg(n));
        const double wroteAt = nowMs();
        if (!peer.waitForLine(QStringLiteral("sent %1").arg(n), 20000, &lines)
            || !lines.contains(QStringLiteral("PASS send")))
            return fail(fixture, "A's send failed:", lines.join(QLatin1Char('\n')) + peer.errors());
        double took = -1;
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = sendTime.match(line);
            if (match.hasMatch())
                took = match.captured(1).toDouble();
        }
        if (!QTest::qWaitFor([&] { return watch.shownAt >= 0 && list->count() > rowsBefore; }, 20000))
            return fail(fixture, "B did not show the message");
        watch.armed = false;
        const double latency = watch.shownAt - (wroteAt + took);
        latencies.append(latency);
        sendTimes.append(took);
        paintDelays.append(watch.shownAt - watch.addedAt);
        std::printf("send %2d: A's send took %4.0f ms; shown on B %6.1f ms after it completed\n", n, took, latency);
        std::fflush(stdout);
    }
    peer.write(QStringLiteral("logout\n"));
    process.closeWriteChannel();
    process.waitForFinished(30000);

    std::printf("A's send to the row shown on B, %d sends: median %.1f ms, worst %.1f ms, best %.1f ms "
                "(target <= 970 ms)\n",
                sends, median(latencies), *std::max_element(latencies.begin(), latencies.end()),
                *std::min_element(latencies.begin(), latencies.end()));
    std::printf("A's send itself: median %.0f ms; row added to painted on B: median %.1f ms, worst %.1f ms\n",
                median(sendTimes), median(paintDelays), *std::max_element(paintDelays.begin(), paintDelays.end()));
    fixture.window()->logout(true, PeltoUtil::LogoffUser);
    fixture.tearDown();
    return 0;
}
