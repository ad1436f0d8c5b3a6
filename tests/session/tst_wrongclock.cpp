// A computer whose clock is wrong, in the real window (account B on the
// loopback server, which keeps the true time), with account A and B's second
// device as programs of their own on the true clock (pelto-script). Over one
// table of clocks (2 h, 6 min and 30 s behind, true, 30 s, 6 min and 2 h
// ahead, and a clock set 6 min ahead or behind during the session) a new
// account registers and logs in, B logs in, sends and receives both ways,
// checks for messages as often as on the true clock, lists its second
// device's 3 s, 10 s and 30 s messages for the time they have left, counts a
// 30 s message down from 30 s, keeps a used key pair for its lifetime in
// server time and keeps the order of messages written before and after the
// clock moved and after a start without the server. Where the program cannot
// work it says why, naming the computer's clock. Destruct times and quiet
// spells are reached by steering the session's tick count (and the machine's
// clock with it), not waited out.

#include "ScriptPeer.h"

#include "testlib/LinkedMediaMaker.h"
#include "testlib/ScreenGrab.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/SteeredTicks.h"
#include "testlib/TestWallClock.h"
#include "testlib/UsersTestEnvironment.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoCleanConvos.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoMessage.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoStateSyncMan.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/ScrLogin.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageMember.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"
#include "session/PeltoTickSchedule.h"
#include "session/ScrSession.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <optional>

// A wait of at most `ms` for `cond`; its failure names what it waited for,
// how long it waited and the clocks.
#define WAIT_FOR(cond, what, ms)                                                                                  \
    do {                                                                                                          \
        QElapsedTimer waited_;                                                                                    \
        waited_.start();                                                                                          \
        if (!QTest::qWaitFor([&] { return bool(cond); }, (ms)))                                                   \
            QFAIL(qPrintable(failure(QStringLiteral("waited %1 of %2 ms for %3").arg(waited_.elapsed()).arg(ms).arg(what)))); \
    } while (false)
// A check whose failure says what was checked and the clocks.
#define CHECK(cond, what) QVERIFY2(cond, qPrintable(failure(what)))

namespace {
const QString PeerId = QStringLiteral("aclock01");
const QString PeerPassword = QStringLiteral("Peer clock pass 1");
// A used key pair's lifetime (db/PeltoKeyPair.cpp): eight days.
constexpr qint64 UsedKeyLifetime = 691200;
// How far behind the true time the application clock may read: it starts
// at the whole second of the server's login reply (up to a second behind)
// once the reply has come and been read, and shows the second of its last
// tick; on a busy machine the reply and the tick come late. A wrong clock is
// 30 s or more off.
constexpr qint64 AppClockLag = 3;

// The true time: the server's, whatever the test has done to the program's.
qint64 realNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

// What a user reads when the computer's clock is in the way names it.
bool namesTheClock(const QString &text)
{
    return text.contains(QStringLiteral("clock"), Qt::CaseInsensitive);
}

struct Got
{
    qint64 second = 0;
    int msec = 0;
    QString text;
};

// The "got <second> <msec> <text>" lines a peer printed, in its list's order.
QList<Got> gotLines(const QString &out)
{
    QList<Got> rows;
    const QRegularExpression line(QStringLiteral("^got (\\d+) (\\d+) (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        rows.append({m.captured(1).toLongLong(), m.captured(2).toInt(), m.captured(3)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Got &a, const Got &b) {
        return std::make_pair(a.second, a.msec) < std::make_pair(b.second, b.msec);
    });
    return rows;
}

// Script lines that print each message of the peer's only conversation as
// "got <second> <msec> <text>", opening the incoming ones, then "listed".
const QString ListLines = QStringLiteral(
    "check\ngetconvos\nopenconvo 0\n"
    "set $i 0\nwhiletrue\n  openmsg $(i)\n"
    "  test $(message.inboxstate) == UNOPENED\n  iftrue\n    unlock $(i)\n"
    "    openmsg $(i)\n  endif\n  print got $(message.timestamp) $(message.msec) $(message.text)\n"
    "  incr $i\n  test $(i) < $(convo.msgs)\nendwhile\nprint listed\n");

QStringList texts(const QList<Got> &rows, const QRegularExpression &pattern)
{
    QStringList found;
    for (const Got &row : rows)
        if (pattern.match(row.text).hasMatch())
            found << row.text;
    return found;
}

// Reads the interactive peer's output until a line equal to `marker`.
bool readUntil(QProcess &process, QString *out, const QString &marker, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!out->contains(QLatin1Char('\n') + marker + QLatin1Char('\n'))) {
        if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(50);
        *out += QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

// The clocks every test runs over: the machine's clock off the true time by
// `offset` seconds from the login on, moved by `jump` seconds during the
// session.
void clockTable()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("jump");
    QTest::newRow("2 h behind") << qint64(-7200) << qint64(0);
    QTest::newRow("6 min behind") << qint64(-360) << qint64(0);
    QTest::newRow("30 s behind") << qint64(-30) << qint64(0);
    QTest::newRow("true clock") << qint64(0) << qint64(0);
    QTest::newRow("30 s ahead") << qint64(30) << qint64(0);
    QTest::newRow("6 min ahead") << qint64(360) << qint64(0);
    QTest::newRow("2 h ahead") << qint64(7200) << qint64(0);
    QTest::newRow("set 6 min ahead in the session") << qint64(0) << qint64(360);
    QTest::newRow("set 6 min behind in the session") << qint64(0) << qint64(-360);
}

// A file-name form of the row's tag.
QString rowName()
{
    return QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
}
} // namespace

class tst_WrongClock : public QObject
{
    Q_OBJECT

    // Before the fixture: in place before the first session's clock starts,
    // and after the last one's end.
    SteeredTicks ticks;
    // How far the ticks were ahead when the row's session clock was set.
    qint64 rowAheadMs = 0;
    SessionWindowFixture fixture;
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;
    std::unique_ptr<ScriptPeer> secondDevice;
    std::optional<TestWallClock::Shifted> wall;
    QString windowDataDirectory;
    int serial = 0;
    // Closes every box as it opens, also one opened in a wait inside a
    // logout, and keeps its text.
    QTimer boxWatch;
    QStringList boxes;
    // Since the row began.
    QElapsedTimer rowTimer;

    peltoMain *window() { return fixture.window(); }
    ScrSession *screen() { return fixture.session(); }
    Ui_ScrSession *ui() { return screen()->form(); }

    // A text no earlier row used.
    QString fresh(const QString &prefix) { return prefix + QString::number(++serial); }

    PeltoCore::PeltoConvo *onlyConvo()
    {
        auto *row = dynamic_cast<ConvoMember *>(ui()->lvConvos->item(0));
        return row ? static_cast<PeltoCore::PeltoConvo *>(row->object) : nullptr;
    }

    // The row of that text in the open list (null when none); incoming ones
    // are unlocked to be read.
    MessageMember *rowOf(const QString &text)
    {
        for (MessageMember *row : fixture.messageRows()) {
            PeltoCore::PeltoMessage *message = row->message();
            if (auto *inbox = dynamic_cast<PeltoCore::PeltoInbox *>(message)) {
                if (inbox->openState() == 1)
                    inbox->unlock(true);
            }
            if (message->bodyText() == text)
                return row;
        }
        return nullptr;
    }

    int indexOf(const QString &text)
    {
        const QList<MessageMember *> rows = fixture.messageRows();
        MessageMember *row = rowOf(text);
        return row ? rows.indexOf(row) : -1;
    }

    // The open list's rows, one a line: direction, stamp, whether sent, text.
    QString describeRows()
    {
        QString out;
        for (MessageMember *row : fixture.messageRows()) {
            PeltoCore::PeltoMessage *message = row->message();
            auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
            out += QStringLiteral("%1 %2.%3 %4 \"%5\"\n")
                       .arg(message->isIncoming() ? QStringLiteral("in") : QStringLiteral("out"))
                       .arg(message->timestamp)
                       .arg(message->msec)
                       .arg(outbox ? (outbox->localMsgId().isEmpty() ? QStringLiteral("unsent")
                                                                      : QStringLiteral("sent"))
                                   : QString())
                       .arg(message->bodyText());
        }
        return out;
    }

    // The clocks and times a failure is read against: the true time (the
    // server's), the machine's clock as the program reads it, the steady
    // clock, the application clock, the session's time as the test let it
    // pass, how far the session's ticks are ahead of the machine's, and how
    // long the row has run.
    QString clocks() const
    {
        const qint64 trueMs = QDateTime::currentMSecsSinceEpoch();
        return QStringLiteral("[clocks: true %1.%2, machine %3, steady %4, application %5, session %6; ticks %7 ms "
                              "ahead (%8), %9 at the row's login; row began %10 ms ago]")
            .arg(trueMs / 1000)
            .arg(trueMs % 1000, 3, 10, QLatin1Char('0'))
            .arg(currentUnixTime())
            .arg(steadySeconds())
            .arg(PeltoClockLink::currentTime())
            .arg(trueNow())
            .arg(ticks.aheadMs())
            .arg(ticks.held() ? QStringLiteral("held") : QStringLiteral("running"))
            .arg(rowAheadMs)
            .arg(rowTimer.isValid() ? rowTimer.elapsed() : -1);
    }
    QString failure(const QString &what) const { return what + QLatin1Char(' ') + clocks(); }

    bool allSent() { return fixture.allOutgoingSent(); }
    void typeAndSend(const QString &text) { fixture.typeAndSend(text); }

    // Checks for messages until the row of that text shows (bounded).
    bool checkUntilShown(const QString &text, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                window()->refreshStart();
                return rowOf(text) != nullptr;
            },
            timeoutMs);
    }

    // A sends the texts (with that destruct time, 0 for the default) in its
    // conversation with B.
    ScriptPeer::Run peerSends(const QStringList &sent, int ttl = 0)
    {
        QString lines = ScriptPeer::loginLines(PeerId, PeerPassword)
                        + QStringLiteral("validate %1\nfindconvo\nadduser %1\nfind\nTEST find\n").arg(fixture.userId());
        if (ttl > 0)
            lines += QStringLiteral("msgttl %1\n").arg(ttl);
        for (const QString &text : sent)
            lines += QStringLiteral("msgtext %1\nnewmsg\nsend\n").arg(text);
        lines += QStringLiteral("TEST sent\nlogout\n");
        return peer->run(lines);
    }

    // A's list of the conversation with B.
    QList<Got> peerList(QString *report)
    {
        const ScriptPeer::Run run =
            peer->run(ScriptPeer::loginLines(PeerId, PeerPassword) + ListLines + QStringLiteral("logout\n"));
        *report = run.report();
        return gotLines(run.out);
    }

    void resetLoginLockOut()
    {
        PeltoSettings &settings = window()->settingsStore();
        settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 0);
        settings.setValue(QLatin1String(PeltoSettings::NextPermittedRetry), 0);
    }

    // Logs B in through the login screen. Empty when the session screen
    // shows a session that the server accepted; otherwise what went wrong,
    // with the text the user read.
    QString logIn(bool offlineExpected = false)
    {
        resetLoginLockOut();
        ScrLogin *loginScreen = window()->loginScreenWidget();
        auto *entry = loginScreen->findChild<QLineEdit *>(QStringLiteral("editPassword"));
        auto *button = loginScreen->findChild<QPushButton *>(QStringLiteral("btnLogin"));
        if (!entry || !button)
            return QStringLiteral("the login page lacks its fields");
        entry->clear();
        QTest::keyClicks(entry, fixture.password());
        boxes.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        const bool shown = QTest::qWaitFor(
            [&] {
                return !boxes.isEmpty()
                       || (window()->loggedIn && window()->currentScreen() == window()->sessionScreenWidget());
            },
            60000);
        if (!boxes.isEmpty())
            return failure(QStringLiteral("the login showed: ") + boxes.join(QLatin1Char(' ')));
        if (!shown)
            return failure(QStringLiteral("no session screen 60 s after the login was clicked"));
        if (!offlineExpected && !window()->reloginMode)
            return failure(QStringLiteral("the server did not accept the login; the session runs without it"));
        if (!QTest::qWaitFor([&] { return ui()->lvConvos->count() >= 1; }, 30000))
            return failure(QStringLiteral("the conversation is not listed 30 s after the login"));
        fixture.openConvoRow(ui()->lvConvos->item(0));
        return QString();
    }

    void logOut()
    {
        if (window()->loggedIn)
            window()->logout();
        WAIT_FOR(!window()->loggedIn && !PeltoSessionContext::current(), QStringLiteral("the logout's end"), 30000);
    }

    // B logs in on the row's clock; with `jumpNow` the clock is moved as the
    // row says once the session runs.
    void enterRow(bool jumpNow = true)
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, jump);
        logOut();
        wall.emplace(offset);
        const QString loginFailure = logIn();
        QVERIFY2(loginFailure.isEmpty(), qPrintable(loginFailure));
        rowAheadMs = ticks.aheadMs();
        if (jumpNow && jump != 0)
            wall->jump(jump);
    }

    // The session's time as the test has let it pass: the server's, plus the
    // seconds skipped, less those held, since the row's login.
    qint64 trueNow() const
    {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() + ticks.aheadMs() - rowAheadMs;
        return ms / 1000;
    }

    // Moves the session's application clock on to `time` at once (the
    // machine's clock with it; the server's keeps its own), and returns once
    // the clock reads it.
    bool passTo(qint64 time)
    {
        const qint64 seconds = time - PeltoClockLink::currentTime();
        if (seconds > 0) {
            ticks.skip(seconds * 1000);
            if (wall)
                wall->jump(seconds);
        }
        return QTest::qWaitFor([&] { return PeltoClockLink::currentTime() >= time; }, 30000);
    }

    // One run of the session tick, which repaints the visible rows.
    bool oneSessionTick()
    {
        QSignalSpy tick(screen()->statusTimerObject(), &QTimer::timeout);
        return tick.wait(30000);
    }

    // Runs the expiry cleanup at the clock's time now and delivers what it
    // announced to the rows: one more tick (the clock stands still while
    // held, so it adds no time), then the cleaner's queue up to it.
    bool cleanupRan()
    {
        PeltoAppClockWorker *clock = PeltoClockLink::clock();
        if (!clock || !convoCleaner)
            return false;
        if (!QMetaObject::invokeMethod(clock, "tick", Qt::BlockingQueuedConnection)
            || !QMetaObject::invokeMethod(convoCleaner, [] {}, Qt::BlockingQueuedConnection))
            return false;
        QCoreApplication::sendPostedEvents();
        return true;
    }

    // The stamp is that of a message written or posted at a true time between
    // `from` and `to` (seconds), a second of slack each way, and `behind`
    // seconds before `from` for a stamp of the application clock.
    static QString stampOutside(qint64 second, qint64 from, qint64 to, qint64 behind = 1)
    {
        if (second >= from - behind && second <= to + 1)
            return QString();
        return QStringLiteral("stamped %1, %2 s from the true time of writing (%3 to %4)")
            .arg(second)
            .arg(second < from ? second - from : second - to)
            .arg(from)
            .arg(to);
    }

    // The key pairs' expiry times by identifier.
    static QMap<qint64, qint64> keyExpiries()
    {
        QMap<qint64, qint64> found;
        QSqlQuery query = execQuery(QStringLiteral("SELECT identifier, expireTime FROM Pelto_KeyPair WHERE dnd=0"));
        while (query.next())
            found.insert(query.value(0).toLongLong(), query.value(1).toLongLong());
        query.finish();
        return found;
    }

    // The ticks (of `ticks`) on which the session tick checks, fed the same
    // seconds since activity each time, starting from a recent check.
    static QList<int> checkTicks(unsigned seconds, int ticks = 60)
    {
        PeltoTickSchedule schedule;
        schedule.tick(0);
        QList<int> at;
        for (int tick = 1; tick <= ticks; ++tick)
            if (schedule.tick(seconds))
                at.append(tick);
        return at;
    }

    // The window's seconds since the open conversation's activity, read
    // while no message check runs.
    unsigned activitySeconds()
    {
        unsigned seconds = PeltoTickSchedule::CheckRunning;
        (void)QTest::qWaitFor(
            [&] {
                seconds = window()->secondsSinceConvoActivity();
                return seconds != PeltoTickSchedule::CheckRunning;
            },
            10000);
        return seconds;
    }

private slots:
    void initTestCase()
    {
        installLinkedMediaMaker();
        QVERIFY(work.isValid());
        QVERIFY2(fixture.setUp(QStringLiteral("bclock01"), QStringLiteral("B clock pass 1")),
                 qPrintable(fixture.failure()));
        windowDataDirectory = dataDirectory;
        connect(&boxWatch, &QTimer::timeout, [this] {
            const QString text = SessionWindowFixture::closeOpenBox();
            if (!text.isEmpty())
                boxes << text;
        });
        boxWatch.start(20);
        peer = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/peer"), fixture.server());
        secondDevice = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/second"), fixture.server());
        const ScriptPeer::Run registered = peer->registerAccount(PeerId, PeerPassword);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
        const ScriptPeer::Run sent = peerSends({QStringLiteral("hello B")});
        QVERIFY2(sent.allPassed(3), qPrintable(sent.report()));
        CHECK(fixture.checkUntilConvos(1), QStringLiteral("no conversation listed 30 s after A wrote"));
        fixture.openConvoRow(ui()->lvConvos->item(0));
        WAIT_FOR(rowOf(QStringLiteral("hello B")), QStringLiteral("A's \"hello B\" in the open conversation"), 20000);
    }

    void init() { rowTimer.start(); }

    void cleanupTestCase()
    {
        boxWatch.stop();
        wall.reset();
        fixture.tearDown();
    }

    // Each row starts with the true clock, the loopback server and no box.
    void cleanup()
    {
        ticks.release();
        wall.reset();
        dataDirectory = windowDataDirectory;
        PeltoUtil::useServer(fixture.server()->baseUrl(), fixture.server()->credential().toUtf8());
        SessionWindowFixture::closeOpenBox();
    }

    // A new account registers and logs in on the row's clock (through the
    // requests the window starts, in a data folder of its own); then B logs
    // in through the login screen.
    void registerAndLogIn_data() { clockTable(); }
    void registerAndLogIn()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, jump);
        logOut();
        wall.emplace(offset);
        const QString userId = QStringLiteral("wc") + UsersTest::randomHex(3);
        const QString password = QStringLiteral("Wrong clock pass 1");
        dataDirectory = work.path() + QStringLiteral("/register-") + rowName();
        QVERIFY(QDir().mkpath(dataDirectory));

        auto runService = [](PeltoService *service, bool *success, QString *errorText) {
            bool done = false;
            QObject receiver;
            connect(
                service, &PeltoService::serviceExecuteDone, &receiver,
                [&](PeltoService *svc) {
                    *success = svc->success;
                    *errorText = svc->errorText;
                    PeltoService::release(svc);
                    done = true;
                },
                Qt::QueuedConnection);
            PeltoService::submit(service);
            return QTest::qWaitFor([&] { return done; }, 60000);
        };
        bool success = false;
        QString errorText;
        CHECK(runService(new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(),
                                                       PeltoUtil::deviceName(), false),
                         &success, &errorText),
              QStringLiteral("no report of the registration within 60 s"));
        if (!success)
            QVERIFY2(namesTheClock(errorText),
                     qPrintable(QStringLiteral("registration refused with a text that does not name the clock: ")
                                + errorText));
        CHECK(success, QStringLiteral("registration refused: ") + errorText);

        wall->jump(jump);
        CHECK(runService(new PeltoLoginService(userId, password), &success, &errorText),
              QStringLiteral("no report of the new account's login within 60 s"));
        const bool opened = PeltoSessionContext::current() != nullptr;
        if (opened)
            PeltoSessionContext::closeSession();
        if (!success)
            QVERIFY2(namesTheClock(errorText),
                     qPrintable(QStringLiteral("login refused with a text that does not name the clock: ")
                                + errorText));
        CHECK(success, QStringLiteral("login refused: ") + errorText);
        CHECK(opened, QStringLiteral("the new account's login reported success without a session"));

        dataDirectory = windowDataDirectory;
        const QString loginFailure = logIn();
        QVERIFY2(loginFailure.isEmpty(), qPrintable(loginFailure));
    }

    // B sends; A reads it; A answers; B lists it; B writes again after the
    // clock moved (rows that move it). Each side has each message once,
    // stamped no later than the true time it was written at, in one order.
    void sendAndReceiveBothWays_data() { clockTable(); }
    void sendAndReceiveBothWays()
    {
        QFETCH(qint64, jump);
        enterRow(false);
        if (QTest::currentTestFailed())
            return;
        const QString first = fresh(QStringLiteral("B-first-"));
        const QString answer = fresh(QStringLiteral("A-answer-"));
        const QString second = fresh(QStringLiteral("B-second-"));

        qint64 from = realNow();
        typeAndSend(first);
        WAIT_FOR(rowOf(first), first + QStringLiteral(" listed as written"), 10000);
        // As written, before the server's stamp.
        const QString written = stampOutside(rowOf(first)->message()->timestamp, from, realNow(), AppClockLag);
        CHECK(written.isEmpty(), first + QStringLiteral(" as written: ") + written);
        WAIT_FOR(allSent(), QStringLiteral("every message of B's sent:\n") + describeRows(), 30000);
        const QString posted = stampOutside(rowOf(first)->message()->timestamp, from, realNow());
        CHECK(posted.isEmpty(), first + QStringLiteral(" as posted: ") + posted);

        wall->jump(jump);
        from = realNow();
        const ScriptPeer::Run sent = peerSends({answer});
        CHECK(sent.allPassed(3), QStringLiteral("A's send: ") + sent.report());
        CHECK(checkUntilShown(answer), QStringLiteral("the answer not listed 30 s after A sent it; listed:\n")
                                           + describeRows());
        const QString received = stampOutside(rowOf(answer)->message()->timestamp, from, realNow());
        CHECK(received.isEmpty(), answer + QStringLiteral(": ") + received);

        from = realNow();
        typeAndSend(second);
        WAIT_FOR(rowOf(second), second + QStringLiteral(" listed as written"), 10000);
        const QString secondWritten = stampOutside(rowOf(second)->message()->timestamp, from, realNow(), AppClockLag);
        CHECK(secondWritten.isEmpty(), second + QStringLiteral(" as written: ") + secondWritten);
        CHECK(indexOf(first) < indexOf(answer) && indexOf(answer) < indexOf(second),
              QStringLiteral("B lists them at %1 %2 %3:\n%4")
                  .arg(indexOf(first))
                  .arg(indexOf(answer))
                  .arg(indexOf(second))
                  .arg(describeRows()));
        WAIT_FOR(allSent(), QStringLiteral("every message of B's sent:\n") + describeRows(), 30000);
        CHECK(indexOf(first) < indexOf(answer) && indexOf(answer) < indexOf(second),
              QStringLiteral("once sent, B lists them:\n") + describeRows());
        CHECK(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("wrongClock"),
                               QStringLiteral("exchange-") + rowName())
                  > 8,
              QStringLiteral("the screen's grab was not saved"));

        QString report;
        const QList<Got> onPeer = peerList(&report);
        const QRegularExpression ours(QStringLiteral("^(B-first|A-answer|B-second)-\\d+$"));
        QStringList expected{first, answer, second};
        QStringList listed;
        for (const QString &text : texts(onPeer, ours))
            if (expected.contains(text))
                listed << text;
        CHECK(listed == expected, QStringLiteral("A lists ") + listed.join(QLatin1Char(' ')) + QLatin1Char('\n') + report);

        // Opened again from the stored rows: the same order.
        PeltoCore::PeltoConvo *convo = onlyConvo();
        CHECK(convo, QStringLiteral("B's conversation is not listed"));
        screen()->openConvo(convo, convo->messages());
        WAIT_FOR(rowOf(second), second + QStringLiteral(" listed again from the stored rows"), 10000);
        CHECK(indexOf(first) < indexOf(answer) && indexOf(answer) < indexOf(second),
              QStringLiteral("B lists them again from the stored rows:\n") + describeRows());
    }

    // The open conversation is checked for messages as often as on the true
    // clock: just after B wrote in it, and once it has been quiet a while.
    void checksAsOftenAsOnTheTrueClock_data() { clockTable(); }
    void checksAsOftenAsOnTheTrueClock()
    {
        enterRow();
        if (QTest::currentTestFailed())
            return;
        PeltoCore::PeltoConvo *convo = onlyConvo();
        CHECK(convo, QStringLiteral("B's conversation is not listed"));
        const QString text = fresh(QStringLiteral("B-active-"));
        // The session's time moves only as the test lets it, from the write
        // on: however long a busy machine takes to send it, the message is
        // just written, and a slow reading finds the same seconds.
        ticks.hold();
        typeAndSend(text);
        WAIT_FOR(rowOf(text) && allSent(), text + QStringLiteral(" listed and sent:\n") + describeRows(), 30000);

        auto compare = [&](const char *phase) {
            const unsigned seen = activitySeconds();
            const qint64 last = convo->lastTimestamp.load();
            const qint64 truth = std::max<qint64>(0, trueNow() - last);
            const QString what = QStringLiteral("%1: %2 s since the activity at %3 where the true clock says %4 s")
                                     .arg(QLatin1String(phase))
                                     .arg(seen)
                                     .arg(last)
                                     .arg(truth);
            // The application clock keeps whole seconds and may lag the
            // server's by a few under load; a wrong clock is 30 s or more off.
            CHECK(qAbs(qint64(seen) - truth) <= 3, what);
            CHECK(checkTicks(seen) == checkTicks(unsigned(truth)), what);
        };
        compare("just written");
        if (QTest::currentTestFailed())
            return;
        // Quiet past the 9 s of activity, within the 30 s of every third tick.
        const qint64 quietAt = convo->lastTimestamp.load() + 13;
        CHECK(passTo(quietAt), QStringLiteral("the application clock did not reach %1 in 30 s").arg(quietAt));
        compare("quiet");
    }

    // B's second device sends messages of 30 s, 10 s and 3 s: this device
    // lists each until its destruct time, and the 10 s one leaves the list
    // then. The session's time stands still from the send until all three
    // are listed, however slow the machine is, and is then moved to the 10 s
    // one's time. That time is the server's stamp plus the time to live, or
    // earlier: this device's own countdown of the message, begun at its
    // download on the clock that stands still, is told to the server, whose
    // answer (the earliest any device of the account told) the listed
    // message keeps.
    void secondDeviceShortMessagesListed_data() { clockTable(); }
    void secondDeviceShortMessagesListed()
    {
        enterRow();
        if (QTest::currentTestFailed())
            return;
        QProcess second;
        CHECK(secondDevice->startInteractive(second, 300), QStringLiteral("the second device's program did not start"));
        const auto endSecond = qScopeGuard([&second] {
            second.write("logout\n");
            second.closeWriteChannel();
            if (!second.waitForFinished(30000))
                second.kill();
        });
        QString out;
        // The second device's application clock starts at the server's time
        // in its login reply: it may lag the true time by that wait.
        const qint64 loginFrom = realNow();
        second.write((ScriptPeer::loginLines(fixture.userId(), fixture.password())
                      + QStringLiteral("validate %1\nfindconvo\nadduser %1\nfind\nTEST find\nprint ready\n").arg(PeerId))
                         .toUtf8());
        CHECK(readUntil(second, &out, QStringLiteral("ready")),
              QStringLiteral("the second device not logged in within 60 s:\n") + out);
        const qint64 loginWait = realNow() - loginFrom;

        const QList<int> ttls{30, 10, 3};
        QMap<int, QString> textOf;
        QString lines;
        for (int ttl : ttls) {
            textOf[ttl] = fresh(QStringLiteral("own-%1s-").arg(ttl));
            lines += QStringLiteral("msgttl %1\nmsgtext %2\nnewmsg\nsend\n").arg(ttl).arg(textOf[ttl]);
        }
        ticks.hold();
        const qint64 heldAt = PeltoClockLink::currentTime();
        const qint64 from = realNow();
        second.write((lines + QStringLiteral("print sent\n")).toUtf8());
        CHECK(readUntil(second, &out, QStringLiteral("sent")),
              QStringLiteral("the second device's sends not done within 60 s:\n") + out);
        const qint64 to = realNow();

        // Listed, each with its server stamp.
        (void)QTest::qWaitFor(
            [&] {
                window()->refreshStart();
                return std::all_of(ttls.begin(), ttls.end(), [&](int ttl) { return rowOf(textOf[ttl]) != nullptr; });
            },
            30000);
        for (int ttl : ttls) {
            CHECK(rowOf(textOf[ttl]), QStringLiteral("the second device's %1 s message not listed 30 s after its "
                                                     "send (written from %2 to %3); listed:\n%4")
                                          .arg(ttl)
                                          .arg(from)
                                          .arg(to)
                                          .arg(describeRows()));
        }
        // Each one's countdown was told to the server before it was listed;
        // once every answer is in, the destruct times stay as they are.
        PeltoCore::PeltoStateSyncMan *sync = PeltoSessionContext::current()->stateSyncMan;
        WAIT_FOR(sync->requestsRunning.load() == 0, QStringLiteral("the answers to the state syncs"), 30000);
        QMap<int, qint64> cleanupOf;
        for (int ttl : ttls) {
            MessageMember *row = rowOf(textOf[ttl]);
            CHECK(row, QStringLiteral("the second device's %1 s message left the list before its time").arg(ttl));
            auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
            CHECK(outbox, QStringLiteral("the second device's %1 s message listed as an incoming one").arg(ttl));
            const qint64 stamp = outbox->timestamp;
            cleanupOf[ttl] = outbox->cleanup.load();
            const QString outside = stampOutside(stamp, from, to);
            CHECK(outside.isEmpty(), QStringLiteral("%1 s message posted at %2: %3").arg(ttl).arg(stamp).arg(outside));
            // Never later than the stamp's end, nor earlier than a countdown
            // begun on a clock behind the post: this device's, standing
            // still since before the send, or the second device's, which may
            // lag by its login wait.
            const qint64 earliest = std::min(heldAt, from - loginWait - AppClockLag) + ttl;
            CHECK(cleanupOf[ttl] <= stamp + ttl && cleanupOf[ttl] >= earliest,
                  QStringLiteral("%1 s message posted at %2 ends at %3, %4 s after it (not before %5)")
                      .arg(ttl)
                      .arg(stamp)
                      .arg(cleanupOf[ttl])
                      .arg(cleanupOf[ttl] - stamp)
                      .arg(earliest));
        }
        // The 10 s one stays until its time and then leaves.
        const qint64 end = cleanupOf[10];
        CHECK(passTo(end - 1), QStringLiteral("the application clock did not reach %1 in 30 s").arg(end - 1));
        CHECK(cleanupRan(), QStringLiteral("no expiry pass ran at %1").arg(end - 1));
        // The clock stands still a second before the end: the row is there
        // once a check still under way has delivered what it downloaded.
        WAIT_FOR(rowOf(textOf[10]),
                 QStringLiteral("the 10 s message, which ends at %1, listed a second before (written from %2 to "
                                "%3); listed:\n%4")
                     .arg(end)
                     .arg(from)
                     .arg(to)
                     .arg(describeRows()),
                 10000);
        // Due once the clock is past it.
        CHECK(passTo(end + 1), QStringLiteral("the application clock did not reach %1 in 30 s").arg(end + 1));
        WAIT_FOR(!rowOf(textOf[10]), QStringLiteral("the 10 s message, which ends at %1, to leave the list").arg(end),
                 20000);
        CHECK(trueNow() <= end + 5, QStringLiteral("the 10 s message left %1 s after its time %2").arg(trueNow() - end).arg(end));
        CHECK(!rowOf(textOf[3]), QStringLiteral("the 3 s message, which ended at %1, is still listed").arg(cleanupOf[3]));
        CHECK(rowOf(textOf[30]), QStringLiteral("the 30 s message, which ends at %1, left the list").arg(cleanupOf[30]));
    }

    // A 30 s message from A counts down from 30 s once opened, and leaves
    // at its time; the key pair its download used expires eight days after
    // the server's time of use. From the opening on the session's time moves
    // only as the test moves it.
    void countdownAndUsedKeyPair_data() { clockTable(); }
    void countdownAndUsedKeyPair()
    {
        enterRow();
        if (QTest::currentTestFailed())
            return;
        const QMap<qint64, qint64> before = keyExpiries();
        const QString text = fresh(QStringLiteral("A-30s-"));
        const qint64 sentFrom = realNow();
        const ScriptPeer::Run sent = peerSends({text}, 30);
        CHECK(sent.allPassed(3), QStringLiteral("A's send: ") + sent.report());
        // Found, and opened, as soon as it is listed.
        CHECK(checkUntilShown(text), text + QStringLiteral(" not listed 30 s after A sent it; listed:\n") + describeRows());
        const qint64 opened = realNow();
        const qint64 openedOnTheClock = PeltoClockLink::currentTime();
        ticks.hold();
        MessageMember *row = rowOf(text);
        CHECK(row, text + QStringLiteral(" left the list as it was opened"));
        auto *inbox = dynamic_cast<PeltoCore::PeltoInbox *>(row->message());
        CHECK(inbox, text + QStringLiteral(" is listed as a message of B's"));
        CHECK(inbox->openState() == 2, QStringLiteral("%1 in open state %2 once opened").arg(text).arg(inbox->openState()));
        const int left = inbox->secondsLeft();
        // The application clock may have ticked since the opening: twice
        // when a late tick on a busy machine counts two seconds at once.
        CHECK(left >= 28 - (realNow() - opened) && left <= 30,
              QStringLiteral("%1 s left of 30 just after opening (%2), opened at %3 on the application clock")
                  .arg(left)
                  .arg(MessageMember::countdownText(left))
                  .arg(openedOnTheClock));
        // The tick repaints the visible rows: the grab shows the countdown.
        CHECK(oneSessionTick(), QStringLiteral("no session tick within 30 s"));
        CHECK(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("wrongClock"),
                               QStringLiteral("countdown-") + rowName())
                  > 8,
              QStringLiteral("the screen's grab was not saved"));

        // The used key pair: expiry set from the server's time.
        QMap<qint64, qint64> after;
        auto newlyUsed = [&] {
            after = keyExpiries();
            for (auto it = after.cbegin(); it != after.cend(); ++it)
                if (before.value(it.key(), 0) == 0 && it.value() != 0)
                    return true;
            return false;
        };
        WAIT_FOR(newlyUsed(), QStringLiteral("a key pair newly used, with its expiry"), 10000);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.value(it.key(), 0) != 0 || it.value() == 0)
                continue;
            const qint64 usedAt = it.value() - UsedKeyLifetime;
            const QString outside = stampOutside(usedAt, sentFrom, opened, AppClockLag);
            CHECK(outside.isEmpty(), QStringLiteral("key pair %1 expires as if used at %2 (sent from %3, opened at %4): %5")
                                         .arg(it.key())
                                         .arg(usedAt)
                                         .arg(sentFrom)
                                         .arg(opened)
                                         .arg(outside));
        }

        // It stays until its time and leaves then, not later: the destruct
        // time its opening gave it, on the session's clock.
        int status = 0;
        const qint64 end = inbox->destructTime(&status);
        CHECK(status == 1, QStringLiteral("the destruct time of %1 not read (status %2)").arg(text).arg(status));
        CHECK(passTo(end - 1), QStringLiteral("the application clock did not reach %1 in 30 s").arg(end - 1));
        CHECK(cleanupRan(), QStringLiteral("no expiry pass ran at %1").arg(end - 1));
        CHECK(rowOf(text), QStringLiteral("the 30 s message, which ends at %1, left the list before its time").arg(end));
        CHECK(passTo(end), QStringLiteral("the application clock did not reach %1 in 30 s").arg(end));
        WAIT_FOR(!rowOf(text), QStringLiteral("the 30 s message, which ends at %1, to leave the list").arg(end), 20000);
        CHECK(trueNow() <= opened + left + 5, QStringLiteral("the 30 s message left %1 s after its time (opened at %2 "
                                                              "with %3 s left)")
                                                  .arg(trueNow() - opened - left)
                                                  .arg(opened)
                                                  .arg(left));
    }

    // B starts without the server after A wrote: what B writes then lists
    // after A's text, stamped no later than the true time; back with the
    // server, it is sent and both sides list it after A's text.
    void startWithoutTheServerKeepsTheOrder_data() { clockTable(); }
    void startWithoutTheServerKeepsTheOrder()
    {
        enterRow();
        if (QTest::currentTestFailed())
            return;
        const QString fromPeer = fresh(QStringLiteral("A-before-offline-"));
        const QString offline = fresh(QStringLiteral("B-offline-"));
        const ScriptPeer::Run sent = peerSends({fromPeer});
        CHECK(sent.allPassed(3), QStringLiteral("A's send: ") + sent.report());
        CHECK(checkUntilShown(fromPeer),
              fromPeer + QStringLiteral(" not listed 30 s after A sent it; listed:\n") + describeRows());

        logOut();
        PeltoUtil::useServer(QStringLiteral("https://127.0.0.1:1/service/110/src"),
                             fixture.server()->credential().toUtf8());
        const QString loginFailure = logIn(true);
        QVERIFY2(loginFailure.isEmpty(), qPrintable(loginFailure));
        CHECK(!window()->reloginMode, QStringLiteral("a session without the server in relogin mode"));
        WAIT_FOR(rowOf(fromPeer), fromPeer + QStringLiteral(" listed in the session without the server"), 10000);

        const qint64 from = realNow();
        typeAndSend(offline);
        WAIT_FOR(rowOf(offline), offline + QStringLiteral(" listed as written"), 10000);
        const PeltoCore::PeltoMessage *written = rowOf(offline)->message();
        const PeltoCore::PeltoMessage *received = rowOf(fromPeer)->message();
        const QString outside = stampOutside(written->timestamp, from, realNow(), AppClockLag);
        CHECK(outside.isEmpty(), offline + QStringLiteral(": ") + outside);
        CHECK(indexOf(fromPeer) < indexOf(offline), QStringLiteral("written offline at %1.%2, listed before %3.%4:\n%5")
                                                        .arg(written->timestamp)
                                                        .arg(written->msec)
                                                        .arg(received->timestamp)
                                                        .arg(received->msec)
                                                        .arg(describeRows()));
        CHECK(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("wrongClock"),
                               QStringLiteral("offline-") + rowName())
                  > 8,
              QStringLiteral("the screen's grab was not saved"));

        // Back with the server: nothing lost, sent, one order.
        auto *unsent = dynamic_cast<PeltoCore::PeltoOutbox *>(rowOf(offline)->message());
        CHECK(unsent, offline + QStringLiteral(" is not listed as B's own"));
        WAIT_FOR(!unsent->sending.load(), QStringLiteral("the send without the server to give up"), 30000);
        logOut();
        PeltoUtil::useServer(fixture.server()->baseUrl(), fixture.server()->credential().toUtf8());
        const QString back = logIn();
        QVERIFY2(back.isEmpty(), qPrintable(back));
        const bool listedAgain = QTest::qWaitFor([&] { return rowOf(offline) != nullptr; }, 20000);
        MessageMember *kept = rowOf(offline);
        CHECK(listedAgain && kept,
              QStringLiteral("the message written without the server is gone 20 s after the login; listed:\n")
                  + describeRows());
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(kept->message());
        CHECK(outbox, offline + QStringLiteral(" is not listed as B's own"));
        if (outbox->localMsgId().isEmpty())
            window()->resendMessage(outbox, false);
        WAIT_FOR(!outbox->localMsgId().isEmpty(), offline + QStringLiteral(" sent back with the server"), 30000);
        CHECK(indexOf(fromPeer) < indexOf(offline), QStringLiteral("once sent, B lists:\n") + describeRows());

        // A's list is asked again, within a busy machine's bound, until
        // it holds B's message.
        QString report;
        QStringList listed;
        const QDeadlineTimer bound(90000);
        do {
            listed = texts(peerList(&report), QRegularExpression(QStringLiteral("-offline-\\d+$")));
        } while (listed.indexOf(offline) < 0 && !bound.hasExpired());
        CHECK(listed.indexOf(fromPeer) >= 0 && listed.indexOf(fromPeer) < listed.indexOf(offline),
              QStringLiteral("A lists ") + listed.join(QLatin1Char(' ')) + QLatin1Char('\n') + report);
    }
};

QTEST_MAIN(tst_WrongClock)
#include "tst_wrongclock.moc"
