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

#include <optional>

namespace {
const QString PeerId = QStringLiteral("aclock01");
const QString PeerPassword = QStringLiteral("Peer clock pass 1");
// A used key pair's lifetime (db/PeltoKeyPair.cpp): eight days.
constexpr qint64 UsedKeyLifetime = 691200;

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
            return QStringLiteral("the login showed: ") + boxes.join(QLatin1Char(' '));
        if (!shown)
            return QStringLiteral("no session screen after the login");
        if (!offlineExpected && !window()->reloginMode)
            return QStringLiteral("the server did not accept the login; the session runs without it");
        if (!QTest::qWaitFor([&] { return ui()->lvConvos->count() >= 1; }, 30000))
            return QStringLiteral("the conversation is not listed after the login");
        fixture.openConvoRow(ui()->lvConvos->item(0));
        return QString();
    }

    void logOut()
    {
        if (window()->loggedIn)
            window()->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!window()->loggedIn && !PeltoSessionContext::current(), 30000);
    }

    // B logs in on the row's clock; with `jumpNow` the clock is moved as the
    // row says once the session runs.
    void enterRow(bool jumpNow = true)
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, jump);
        logOut();
        wall.emplace(offset);
        const QString failure = logIn();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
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
    // `from` and `to` (seconds), a second of slack each way.
    static QString stampOutside(qint64 second, qint64 from, qint64 to)
    {
        if (second >= from - 1 && second <= to + 1)
            return QString();
        return QStringLiteral("stamped %1, %2 s from the true time of writing")
            .arg(second)
            .arg(second < from ? second - from : second - to);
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
        QVERIFY(fixture.checkUntilConvos(1));
        fixture.openConvoRow(ui()->lvConvos->item(0));
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("hello B")), 20000);
    }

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
        QVERIFY(runService(new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(),
                                                         PeltoUtil::deviceName(), false),
                           &success, &errorText));
        if (!success)
            QVERIFY2(namesTheClock(errorText),
                     qPrintable(QStringLiteral("registration refused with a text that does not name the clock: ")
                                + errorText));
        QVERIFY2(success, qPrintable(QStringLiteral("registration refused: ") + errorText));

        wall->jump(jump);
        QVERIFY(runService(new PeltoLoginService(userId, password), &success, &errorText));
        const bool opened = PeltoSessionContext::current() != nullptr;
        if (opened)
            PeltoSessionContext::closeSession();
        if (!success)
            QVERIFY2(namesTheClock(errorText),
                     qPrintable(QStringLiteral("login refused with a text that does not name the clock: ")
                                + errorText));
        QVERIFY2(success, qPrintable(QStringLiteral("login refused: ") + errorText));
        QVERIFY(opened);

        dataDirectory = windowDataDirectory;
        const QString failure = logIn();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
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
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(first), 10000);
        // As written, before the server's stamp.
        const QString written = stampOutside(rowOf(first)->message()->timestamp, from, realNow());
        QVERIFY2(written.isEmpty(), qPrintable(first + QStringLiteral(" as written: ") + written));
        QTRY_VERIFY_WITH_TIMEOUT(allSent(), 30000);
        const QString posted = stampOutside(rowOf(first)->message()->timestamp, from, realNow());
        QVERIFY2(posted.isEmpty(), qPrintable(first + QStringLiteral(" as posted: ") + posted));

        wall->jump(jump);
        from = realNow();
        const ScriptPeer::Run sent = peerSends({answer});
        QVERIFY2(sent.allPassed(3), qPrintable(sent.report()));
        QVERIFY2(checkUntilShown(answer), qPrintable(QStringLiteral("the answer never showed")));
        const QString received = stampOutside(rowOf(answer)->message()->timestamp, from, realNow());
        QVERIFY2(received.isEmpty(), qPrintable(answer + QStringLiteral(": ") + received));

        from = realNow();
        typeAndSend(second);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(second), 10000);
        const QString secondWritten = stampOutside(rowOf(second)->message()->timestamp, from, realNow());
        QVERIFY2(secondWritten.isEmpty(), qPrintable(second + QStringLiteral(" as written: ") + secondWritten));
        QVERIFY2(indexOf(first) < indexOf(answer) && indexOf(answer) < indexOf(second),
                 qPrintable(QStringLiteral("B lists them at %1 %2 %3")
                                .arg(indexOf(first))
                                .arg(indexOf(answer))
                                .arg(indexOf(second))));
        QTRY_VERIFY_WITH_TIMEOUT(allSent(), 30000);
        QVERIFY(indexOf(first) < indexOf(answer) && indexOf(answer) < indexOf(second));
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("wrongClock"),
                                 QStringLiteral("exchange-") + rowName())
                > 8);

        QString report;
        const QList<Got> onPeer = peerList(&report);
        const QRegularExpression ours(QStringLiteral("^(B-first|A-answer|B-second)-\\d+$"));
        QStringList expected{first, answer, second};
        QStringList listed;
        for (const QString &text : texts(onPeer, ours))
            if (expected.contains(text))
                listed << text;
        QVERIFY2(listed == expected, qPrintable(listed.join(QLatin1Char(' ')) + QLatin1Char('\n') + report));

        // Opened again from the stored rows: the same order.
        PeltoCore::PeltoConvo *convo = onlyConvo();
        QVERIFY(convo);
        screen()->openConvo(convo, convo->messages());
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(second), 10000);
        QVERIFY(indexOf(first) < indexOf(answer) && indexOf(answer) < indexOf(second));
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
        QVERIFY(convo);
        const QString text = fresh(QStringLiteral("B-active-"));
        typeAndSend(text);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(text) && allSent(), 30000);
        // The session's time moves only as the test lets it: a slow reading
        // on a busy machine finds the same seconds.
        ticks.hold();

        auto compare = [&](const char *phase) {
            const unsigned seen = activitySeconds();
            const qint64 last = convo->lastTimestamp.load();
            const qint64 truth = std::max<qint64>(0, trueNow() - last);
            const QString what = QStringLiteral("%1: %2 s since activity where the true clock says %3 s")
                                     .arg(QLatin1String(phase))
                                     .arg(seen)
                                     .arg(truth);
            // The application clock keeps whole seconds and may lag the
            // server's by a few under load; a wrong clock is 30 s or more off.
            QVERIFY2(qAbs(qint64(seen) - truth) <= 3, qPrintable(what));
            QVERIFY2(checkTicks(seen) == checkTicks(unsigned(truth)), qPrintable(what));
        };
        compare("just written");
        if (QTest::currentTestFailed())
            return;
        // Quiet past the 9 s of activity, within the 30 s of every third tick.
        QVERIFY(passTo(PeltoClockLink::currentTime()
                       + qBound<qint64>(0, 13 - (trueNow() - convo->lastTimestamp.load()), 13)));
        compare("quiet");
    }

    // B's second device sends messages of 30 s, 10 s and 3 s: this device
    // lists each until the server's time reaches its destruct time, and the
    // 10 s one leaves the list then. The session's time stands still from
    // the send until all three are listed, however slow the machine is, and
    // is then moved to the 10 s one's time.
    void secondDeviceShortMessagesListed_data() { clockTable(); }
    void secondDeviceShortMessagesListed()
    {
        enterRow();
        if (QTest::currentTestFailed())
            return;
        QProcess second;
        QVERIFY(secondDevice->startInteractive(second, 300));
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
        QVERIFY2(readUntil(second, &out, QStringLiteral("ready")), qPrintable(out));
        const qint64 loginWait = realNow() - loginFrom;

        const QList<int> ttls{30, 10, 3};
        QMap<int, QString> textOf;
        QString lines;
        for (int ttl : ttls) {
            textOf[ttl] = fresh(QStringLiteral("own-%1s-").arg(ttl));
            lines += QStringLiteral("msgttl %1\nmsgtext %2\nnewmsg\nsend\n").arg(ttl).arg(textOf[ttl]);
        }
        ticks.hold();
        const qint64 from = realNow();
        second.write((lines + QStringLiteral("print sent\n")).toUtf8());
        QVERIFY2(readUntil(second, &out, QStringLiteral("sent")), qPrintable(out));
        const qint64 to = realNow();

        // Listed, with the destruct time its server stamp gives it.
        QMap<int, qint64> cleanupOf;
        (void)QTest::qWaitFor(
            [&] {
                window()->refreshStart();
                for (int ttl : ttls) {
                    if (cleanupOf.contains(ttl))
                        continue;
                    if (MessageMember *row = rowOf(textOf[ttl])) {
                        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
                        cleanupOf[ttl] = outbox ? outbox->cleanup.load() : -1;
                    }
                }
                return cleanupOf.size() == ttls.size();
            },
            30000);
        for (int ttl : ttls) {
            QVERIFY2(cleanupOf.contains(ttl),
                     qPrintable(QStringLiteral("the second device's %1 s message was not listed").arg(ttl)));
            const QString outside = stampOutside(cleanupOf[ttl] - ttl, from - loginWait, to);
            QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("%1 s message ends %2 s after its post: %3")
                                                       .arg(ttl)
                                                       .arg(cleanupOf[ttl] - from)
                                                       .arg(outside)));
        }
        // The 10 s one stays until its time and then leaves.
        const qint64 end = cleanupOf[10];
        QVERIFY(passTo(end - 1));
        QVERIFY(cleanupRan());
        // The clock stands still a second before the end: the row is there
        // once a check still under way has delivered what it downloaded.
        QTRY_VERIFY2_WITH_TIMEOUT(rowOf(textOf[10]),
                                  qPrintable(QStringLiteral("the 10 s message left the list before its time: clock "
                                                            "%1, its end %2, written from %3 to %4")
                                                 .arg(PeltoClockLink::currentTime())
                                                 .arg(end)
                                                 .arg(from)
                                                 .arg(to)),
                                  10000);
        // Due once the clock is past it.
        QVERIFY(passTo(end + 1));
        QTRY_VERIFY_WITH_TIMEOUT(!rowOf(textOf[10]), 20000);
        QVERIFY2(trueNow() <= end + 5, qPrintable(QStringLiteral("left %1 s after its time").arg(trueNow() - end)));
        QVERIFY(!rowOf(textOf[3]));
        QVERIFY(rowOf(textOf[30]));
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
        QVERIFY2(sent.allPassed(3), qPrintable(sent.report()));
        // Found, and opened, as soon as it is listed.
        QVERIFY(checkUntilShown(text));
        const qint64 opened = realNow();
        ticks.hold();
        MessageMember *row = rowOf(text);
        QVERIFY(row);
        auto *inbox = dynamic_cast<PeltoCore::PeltoInbox *>(row->message());
        QVERIFY(inbox);
        QCOMPARE(inbox->openState(), 2);
        const int left = inbox->secondsLeft();
        QVERIFY2(left >= 29 - (realNow() - opened) && left <= 30,
                 qPrintable(QStringLiteral("%1 s left of 30 just after opening (%2)")
                                .arg(left)
                                .arg(MessageMember::countdownText(left))));
        // The tick repaints the visible rows: the grab shows the countdown.
        QVERIFY(oneSessionTick());
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("wrongClock"),
                                 QStringLiteral("countdown-") + rowName())
                > 8);

        // The used key pair: expiry set from the server's time.
        QMap<qint64, qint64> after;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                after = keyExpiries();
                for (auto it = after.cbegin(); it != after.cend(); ++it)
                    if (before.value(it.key(), 0) == 0 && it.value() != 0)
                        return true;
                return false;
            }(),
            10000);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.value(it.key(), 0) != 0 || it.value() == 0)
                continue;
            const qint64 usedAt = it.value() - UsedKeyLifetime;
            const QString outside = stampOutside(usedAt, sentFrom, opened);
            QVERIFY2(outside.isEmpty(),
                     qPrintable(QStringLiteral("key pair %1 expires as if used at %2: %3")
                                    .arg(it.key())
                                    .arg(usedAt)
                                    .arg(outside)));
        }

        // It stays until its time and leaves then, not later: the destruct
        // time its opening gave it, on the session's clock.
        int status = 0;
        const qint64 end = inbox->destructTime(&status);
        QCOMPARE(status, 1);
        QVERIFY(passTo(end - 1));
        QVERIFY(cleanupRan());
        QVERIFY2(rowOf(text), "the 30 s message left the list before its time");
        QVERIFY(passTo(end));
        QTRY_VERIFY_WITH_TIMEOUT(!rowOf(text), 20000);
        QVERIFY2(trueNow() <= opened + left + 5,
                 qPrintable(QStringLiteral("left %1 s after its time").arg(trueNow() - opened - left)));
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
        QVERIFY2(sent.allPassed(3), qPrintable(sent.report()));
        QVERIFY(checkUntilShown(fromPeer));

        logOut();
        PeltoUtil::useServer(QStringLiteral("https://127.0.0.1:1/service/110/src"),
                             fixture.server()->credential().toUtf8());
        const QString failure = logIn(true);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!window()->reloginMode);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(fromPeer), 10000);

        const qint64 from = realNow();
        typeAndSend(offline);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(offline), 10000);
        const PeltoCore::PeltoMessage *written = rowOf(offline)->message();
        const PeltoCore::PeltoMessage *received = rowOf(fromPeer)->message();
        const QString outside = stampOutside(written->timestamp, from, realNow());
        QVERIFY2(outside.isEmpty(), qPrintable(offline + QStringLiteral(": ") + outside));
        QVERIFY2(indexOf(fromPeer) < indexOf(offline),
                 qPrintable(QStringLiteral("written offline at %1.%2, listed before %3.%4")
                                .arg(written->timestamp)
                                .arg(written->msec)
                                .arg(received->timestamp)
                                .arg(received->msec)));
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("wrongClock"),
                                 QStringLiteral("offline-") + rowName())
                > 8);

        // Back with the server: nothing lost, sent, one order.
        auto *unsent = dynamic_cast<PeltoCore::PeltoOutbox *>(rowOf(offline)->message());
        QVERIFY(unsent);
        QTRY_VERIFY_WITH_TIMEOUT(!unsent->sending.load(), 30000);
        logOut();
        PeltoUtil::useServer(fixture.server()->baseUrl(), fixture.server()->credential().toUtf8());
        const QString back = logIn();
        QVERIFY2(back.isEmpty(), qPrintable(back));
        const bool listedAgain = QTest::qWaitFor([&] { return rowOf(offline) != nullptr; }, 20000);
        MessageMember *kept = rowOf(offline);
        QVERIFY2(listedAgain && kept, qPrintable(QStringLiteral("the message written without the server is gone; listed:\n")
                                  + describeRows()));
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(kept->message());
        QVERIFY(outbox);
        if (outbox->localMsgId().isEmpty())
            window()->resendMessage(outbox, false);
        QTRY_VERIFY_WITH_TIMEOUT(!outbox->localMsgId().isEmpty(), 30000);
        QVERIFY(indexOf(fromPeer) < indexOf(offline));

        // A's list is asked again, within a busy machine's bound, until
        // it holds B's message.
        QString report;
        QStringList listed;
        const QDeadlineTimer bound(90000);
        do {
            listed = texts(peerList(&report), QRegularExpression(QStringLiteral("-offline-\\d+$")));
        } while (listed.indexOf(offline) < 0 && !bound.hasExpired());
        QVERIFY2(listed.indexOf(fromPeer) >= 0 && listed.indexOf(fromPeer) < listed.indexOf(offline),
                 qPrintable(listed.join(QLatin1Char(' ')) + QLatin1Char('\n') + report));
    }
};

QTEST_MAIN(tst_WrongClock)
#include "tst_wrongclock.moc"
