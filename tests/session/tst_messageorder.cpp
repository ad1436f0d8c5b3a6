// The order of quick messages in the real window (account B, on the loopback
// server) with account A as a second program (pelto-script): ten texts sent
// with Return in one second, across ticks of the application clock, stay in
// the order written in B's list, after the conversation is opened again and
// after logging out and in; A gets each once; ten texts from A show in B's
// list in the order A wrote them; a reply written at once to a text from A,
// on a clock behind the server's, shows after that text. Questions asked on
// a clock 30 s ahead and answered at once, and quick texts of B's second
// device followed by texts of this one, are listed in one order by every
// device. On a clock 30 s ahead answers show as soon as on the true clock.

#include <optional>

#include "ScriptPeer.h"

#include "testlib/LinkedMediaMaker.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/TestWallClock.h"

#include "app/PeltoAppClockWorker.h"
#include "app/PeltoSessionContext.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoMessage.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/ScrLogin.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageMember.h"
#include "session/ScrSession.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QRegularExpression>

#include <optional>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <tuple>

namespace {
const QString PeerId = QStringLiteral("aorder01");
const QString PeerPassword = QStringLiteral("Peer order pass 1");
const int Quick = 10;

// Script lines that print each message of the only conversation as
// "got <second> <msec> <row> <text>", opening the incoming ones, then "listed".
const QString ListLines = QStringLiteral(
    "check\ngetconvos\nopenconvo 0\n"
    "set $i 0\nwhiletrue\n  openmsg $(i)\n"
    "  test $(message.inboxstate) == UNOPENED\n  iftrue\n    unlock $(i)\n"
    "    openmsg $(i)\n  endif\n  print got $(message.timestamp) $(message.msec) $(message.id) $(message.text)\n"
    "  incr $i\n  test $(i) < $(convo.msgs)\nendwhile\nprint listed\n");

// The texts of the "got" lines that match `pattern`, in the order of the
// printing device's list (second, msec, row).
QStringList listOrder(const QString &out, const QRegularExpression &pattern)
{
    struct Row
    {
        qint64 second;
        int msec;
        int row;
        QString text;
    };
    QList<Row> rows;
    const QRegularExpression line(QStringLiteral("^got (\\d+) (\\d+) (\\d+) (.*)$"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (pattern.match(m.captured(4)).hasMatch())
            rows.append({m.captured(1).toLongLong(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4)});
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return std::make_tuple(a.second, a.msec, a.row) < std::make_tuple(b.second, b.msec, b.row);
    });
    QStringList texts;
    for (const Row &row : qAsConst(rows))
        texts << row.text;
    return texts;
}

// The real time, whatever the program's wall clock is held at.
qint64 realNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

QStringList numbered(const QString &prefix)
{
    QStringList texts;
    for (int i = 1; i <= Quick; ++i)
        texts << prefix + QString::number(i);
    return texts;
}
} // namespace

class tst_MessageOrder : public QObject
{
    Q_OBJECT

    SessionWindowFixture fixture;
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;

    peltoMain *window() { return fixture.window(); }
    ScrSession *screen() { return fixture.session(); }
    Ui_ScrSession *ui() { return screen()->form(); }

    QString login() const { return ScriptPeer::loginLines(PeerId, PeerPassword); }

    // Texts of the open list's rows that start with `prefix`, in list order;
    // incoming ones are unlocked to be read.
    QStringList listed(const QString &prefix, bool incoming)
    {
        return rowTexts(QRegularExpression(QLatin1Char('^') + prefix + QStringLiteral("\\d+$")), incoming);
    }

    // The open list's outgoing rows as text, second and millisecond, one per
    // line, with the stamp the row sorts by: what a failed order check of
    // ours shows.
    QString stampsListed()
    {
        QString out;
        for (MessageMember *row : fixture.messageRows()) {
            PeltoCore::PeltoMessage *message = row->message();
            if (message->isIncoming())
                continue;
            out += QStringLiteral("%1 %2.%3 row %4.%5\n")
                       .arg(message->bodyText())
                       .arg(message->timestamp)
                       .arg(message->msec)
                       .arg(row->timestamp)
                       .arg(row->subSecond);
        }
        return out;
    }

    // Texts of the open list's rows that match `pattern`, in list order,
    // incoming and outgoing; incoming ones are unlocked to be read.
    QStringList listedAll(const QRegularExpression &pattern) { return rowTexts(pattern, std::nullopt); }

    // Texts of the open list's rows that match `pattern`, in list order, of
    // one direction when `incoming` is given; incoming ones are unlocked.
    QStringList rowTexts(const QRegularExpression &pattern, std::optional<bool> incoming)
    {
        QStringList texts;
        for (MessageMember *row : fixture.messageRows()) {
            PeltoCore::PeltoMessage *message = row->message();
            if (incoming && message->isIncoming() != *incoming)
                continue;
            if (auto *inbox = dynamic_cast<PeltoCore::PeltoInbox *>(message)) {
                if (inbox->openState() != 2)
                    inbox->unlock(true);
            }
            const QString text = message->bodyText();
            if (pattern.match(text).hasMatch())
                texts << text;
        }
        return texts;
    }

    bool allSent() { return fixture.allOutgoingSent(); }
    void typeAndSend(const QString &text) { fixture.typeAndSend(text); }

    // Reads the interactive peer's output until a line equal to `marker`.
    static bool readUntil(QProcess &process, QString *out, const QString &marker, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!out->contains(QLatin1Char('\n') + marker + QLatin1Char('\n'))) {
            if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(200);
            *out += QString::fromUtf8(process.readAllStandardOutput());
        }
        return true;
    }

    PeltoCore::PeltoConvo *onlyConvo()
    {
        auto *row = dynamic_cast<ConvoMember *>(ui()->lvConvos->item(0));
        return row ? static_cast<PeltoCore::PeltoConvo *>(row->object) : nullptr;
    }

    // The conversation's list is built again from its messages.
    void reopen()
    {
        PeltoCore::PeltoConvo *convo = onlyConvo();
        QVERIFY(convo);
        screen()->openConvo(convo, convo->messages());
    }

    // Where the row of that text is in the open list (-1 when none).
    int rowOf(const QString &text)
    {
        const QList<MessageMember *> rows = fixture.messageRows();
        for (int i = 0; i < rows.size(); ++i) {
            PeltoCore::PeltoMessage *message = rows.at(i)->message();
            if (auto *inbox = dynamic_cast<PeltoCore::PeltoInbox *>(message)) {
                if (inbox->openState() != 2)
                    inbox->unlock(true);
            }
            if (message->bodyText() == text)
                return i;
        }
        return -1;
    }

    void logoutAndLogin()
    {
        window()->logout();
        QVERIFY(!window()->loggedIn);
        ScrLogin *loginScreen = window()->loginScreenWidget();
        auto *entry = loginScreen->findChild<QLineEdit *>(QStringLiteral("editPassword"));
        auto *button = loginScreen->findChild<QPushButton *>(QStringLiteral("btnLogin"));
        QVERIFY(entry && button);
        entry->clear();
        QTest::keyClicks(entry, fixture.password());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window()->loggedIn && window()->currentScreen() == window()->sessionScreenWidget(),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(ui()->lvConvos->count() == 1, 30000);
        fixture.openConvoRow(ui()->lvConvos->item(0));
    }

private slots:
    void initTestCase()
    {
        installLinkedMediaMaker();
        QVERIFY(work.isValid());
        QVERIFY2(fixture.setUp(QStringLiteral("border01"), QStringLiteral("B order pass 1")),
                 qPrintable(fixture.failure()));
        peer = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/peer"), fixture.server());
        const ScriptPeer::Run registered = peer->registerAccount(PeerId, PeerPassword);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
        // A writes first: B's check brings the conversation.
        const ScriptPeer::Run sent = peer->run(
            login()
            + QStringLiteral("validate %1\nTEST validate B\nfindconvo\nadduser %1\nfind\nTEST find\n"
                             "msgtext hello B\nnewmsg\nTEST newmsg\nsend\nTEST send\nlogout\n")
                  .arg(fixture.userId()));
        QVERIFY2(sent.allPassed(5), qPrintable(sent.report()));
        QVERIFY(fixture.checkUntilConvos(1));
        fixture.openConvoRow(ui()->lvConvos->item(0));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.messageRows().size() == 1, 20000);
    }

    void cleanupTestCase() { fixture.tearDown(); }

    // Ten texts typed and sent with Return within one wall-clock second,
    // with the clock ticking twice among them.
    void quickSendsKeepTheirOrder()
    {
        const QStringList texts = numbered(QStringLiteral("R"));
        PeltoAppClockWorker *clock = PeltoClockLink::clock();
        QVERIFY(clock);
        {
            TestWallClock::Held wall;
            for (int i = 0; i < Quick; ++i) {
                if (i == 3 || i == 7)
                    QVERIFY(QMetaObject::invokeMethod(clock, "tick", Qt::BlockingQueuedConnection));
                ui()->message->setFocus();
                QTest::keyClicks(ui()->message, texts.at(i));
                QTest::keyClick(ui()->message, Qt::Key_Return);
            }
            QTRY_COMPARE_WITH_TIMEOUT(listed(QStringLiteral("R"), false).size(), Quick, 10000);
        }
        // All sent, and every row shows its message's last stamp: the server's
        // stamp reaches a row through a queued notice, which may still wait
        // after the send is done.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (MessageMember *row : fixture.messageRows()) {
                    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
                    if (outbox
                        && (outbox->localMsgId().isEmpty() || row->timestamp != outbox->timestamp
                            || row->subSecond != outbox->msec))
                        return false;
                }
                return true;
            }(),
            60000);
        QVERIFY2(listed(QStringLiteral("R"), false) == texts, qPrintable(stampsListed()));

        reopen();
        QTRY_COMPARE_WITH_TIMEOUT(listed(QStringLiteral("R"), false).size(), Quick, 10000);
        QVERIFY2(listed(QStringLiteral("R"), false) == texts, qPrintable(stampsListed()));

        logoutAndLogin();
        QTRY_COMPARE_WITH_TIMEOUT(listed(QStringLiteral("R"), false).size(), Quick, 20000);
        QVERIFY2(listed(QStringLiteral("R"), false) == texts, qPrintable(stampsListed()));
    }

    // A gets each of the ten once.
    void peerGetsEachOnce()
    {
        const ScriptPeer::Run read = peer->run(
            login()
            + QStringLiteral("check\nTEST check\ngetconvos\nTEST getconvos\nopenconvo 0\nTEST openconvo\n"
                             "set $i 0\nwhiletrue\n  openmsg $(i)\n"
                             "  test $(message.inboxstate) == UNOPENED\n  iftrue\n    unlock $(i)\n"
                             "    openmsg $(i)\n  endif\n  print got $(message.text)\n"
                             "  incr $i\n  test $(i) < $(convo.msgs)\nendwhile\nlogout\n"));
        QVERIFY2(read.allPassed(4), qPrintable(read.report()));
        QStringList got;
        const QRegularExpression line(QStringLiteral("^got (R\\d+)$"), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(read.out); it.hasNext();)
            got << it.next().captured(1);
        std::sort(got.begin(), got.end(), [](const QString &a, const QString &b) {
            return a.mid(1).toInt() < b.mid(1).toInt();
        });
        QCOMPARE(got, numbered(QStringLiteral("R")));
    }

    // Ten texts from A, sent one after another, show in B's list in A's
    // order, also after logging out and in.
    void quickReceivedKeepTheirOrder()
    {
        QString lines = login()
                        + QStringLiteral("validate %1\nTEST validate B\nfindconvo\nadduser %1\nfind\nTEST find\n")
                              .arg(fixture.userId());
        const QStringList texts = numbered(QStringLiteral("Q"));
        for (const QString &text : texts)
            lines += QStringLiteral("msgtext %1\nnewmsg\nsend\n").arg(text);
        lines += QStringLiteral("TEST sent\nlogout\n");
        const ScriptPeer::Run sent = peer->run(lines);
        QVERIFY2(sent.allPassed(4), qPrintable(sent.report()));

        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                fixture.checkUntilConvos(1);
                return listed(QStringLiteral("Q"), true).size() == Quick;
            }(),
            60000);
        QCOMPARE(listed(QStringLiteral("Q"), true), texts);

        logoutAndLogin();
        QTRY_COMPARE_WITH_TIMEOUT(listed(QStringLiteral("Q"), true).size(), Quick, 20000);
        QCOMPARE(listed(QStringLiteral("Q"), true), texts);
        QCOMPARE(listed(QStringLiteral("R"), false), numbered(QStringLiteral("R")));
    }

    // A text from A reaches B while B's clock is still behind the server's
    // second it was stamped in; B answers as soon as its clock gets there.
    void replyShowsAfterTheTextItAnswers()
    {
        const QString text = QStringLiteral("S1");
        const QString reply = QStringLiteral("T1");
        const ScriptPeer::Run sent = peer->run(
            login()
            + QStringLiteral("validate %1\nTEST validate B\nfindconvo\nadduser %1\nfind\nTEST find\n"
                             "msgtext %2\nnewmsg\nsend\nTEST sent\nlogout\n")
                  .arg(fixture.userId(), text));
        QVERIFY2(sent.allPassed(4), qPrintable(sent.report()));
        {
            TestWallClock::Held wall(currentUnixTime() - 30);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    fixture.checkUntilConvos(1);
                    return rowOf(text) >= 0;
                }(),
                60000);
            const PeltoCore::PeltoMessage *received = fixture.messageRows().at(rowOf(text))->message();
            QVERIFY(received->isIncoming());
            QVERIFY(qint64(received->timestamp) > wall.now());
            wall.set(received->timestamp);
            ui()->message->setFocus();
            QTest::keyClicks(ui()->message, reply);
            QTest::keyClick(ui()->message, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(rowOf(reply) >= 0, 10000);
            const PeltoCore::PeltoMessage *answer = fixture.messageRows().at(rowOf(reply))->message();
            QVERIFY2(std::make_pair(qint32(answer->timestamp), qint32(answer->msec))
                         > std::make_pair(qint32(received->timestamp), qint32(received->msec)),
                     qPrintable(QStringLiteral("%1.%2 after %3.%4")
                                    .arg(answer->timestamp)
                                    .arg(answer->msec)
                                    .arg(received->timestamp)
                                    .arg(received->msec)));
            QVERIFY(rowOf(text) < rowOf(reply));
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    auto *outbox = dynamic_cast<const PeltoCore::PeltoOutbox *>(answer);
                    return outbox && !outbox->localMsgId().isEmpty();
                }(),
                60000);
        }

        reopen();
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(text) >= 0 && rowOf(reply) >= 0, 10000);
        QVERIFY(rowOf(text) < rowOf(reply));

        logoutAndLogin();
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(text) >= 0 && rowOf(reply) >= 0, 20000);
        QVERIFY(rowOf(text) < rowOf(reply));
    }

    // B's second device sends D1..D10 quickly; this device, which has not
    // checked since, sends E1..E3 at once on a clock 30 s behind. Every
    // device lists D1..D10 E1..E3: this one (live, opened again, after
    // logging out and in), the second device and A.
    void secondDeviceThenFirstDevice()
    {
        const QStringList texts = numbered(QStringLiteral("D")) + QStringList{"E1", "E2", "E3"};
        ScriptPeer second(work.path() + QStringLiteral("/second"), fixture.server());
        QString lines = ScriptPeer::loginLines(fixture.userId(), fixture.password())
                        + QStringLiteral("validate %1\nTEST validate A\nfindconvo\nadduser %1\nfind\nTEST find\n")
                              .arg(PeerId);
        for (int i = 0; i < Quick; ++i)
            lines += QStringLiteral("msgtext %1\nnewmsg\nsend\n").arg(texts.at(i));
        lines += QStringLiteral("TEST sent\nlogout\n");
        const ScriptPeer::Run sent = second.run(lines);
        QVERIFY2(sent.allPassed(4), qPrintable(sent.report()));

        {
            TestWallClock::Held wall(realNow() - 30);
            for (int i = Quick; i < texts.size(); ++i)
                typeAndSend(texts.at(i));
            QTRY_VERIFY_WITH_TIMEOUT(listedAll(QRegularExpression(QStringLiteral("^E\\d$"))).size() == 3 && allSent(),
                                     60000);
        }
        const QRegularExpression pattern(QStringLiteral("^[DE]\\d+$"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                window()->refreshStart();
                return listedAll(pattern).size() == texts.size();
            }(),
            60000);
        QCOMPARE(listedAll(pattern), texts);

        const ScriptPeer::Run onSecond = second.run(ScriptPeer::loginLines(fixture.userId(), fixture.password())
                                                    + ListLines + QStringLiteral("logout\n"));
        QVERIFY2(onSecond.out.contains(QStringLiteral("\nlisted\n")), qPrintable(onSecond.report()));
        QCOMPARE(listOrder(onSecond.out, pattern), texts);

        const ScriptPeer::Run onPeer = peer->run(login() + ListLines + QStringLiteral("logout\n"));
        QVERIFY2(onPeer.out.contains(QStringLiteral("\nlisted\n")), qPrintable(onPeer.report()));
        QCOMPARE(listOrder(onPeer.out, pattern), texts);

        reopen();
        QTRY_COMPARE_WITH_TIMEOUT(listedAll(pattern).size(), texts.size(), 10000);
        QCOMPARE(listedAll(pattern), texts);

        logoutAndLogin();
        QTRY_COMPARE_WITH_TIMEOUT(listedAll(pattern).size(), texts.size(), 20000);
        QCOMPARE(listedAll(pattern), texts);
    }

    // A, started interactive, logs in and finds its conversation with B.
    bool readyToAnswer(QProcess &answering, QString *out)
    {
        answering.write((login()
                         + QStringLiteral("validate %1\nfindconvo\nadduser %1\nfind\nTEST find\nprint ready\n")
                               .arg(fixture.userId()))
                            .toUtf8());
        return readUntil(answering, out, QStringLiteral("ready"));
    }

    static void endAnswering(QProcess &answering)
    {
        answering.write("logout\n");
        answering.closeWriteChannel();
        if (!answering.waitForFinished(30000))
            answering.kill();
    }

    // B's clock is 30 s ahead of the server's. B asks F1..F5; A answers each
    // at once. Every list reads F1 G1 F2 G2 … F5 G5: B's live, opened again
    // and after logging out and in, and A's.
    void fastClockQuestionsAndAnswers()
    {
        QProcess answering;
        QVERIFY(peer->startInteractive(answering, 300));
        const auto endPeer = qScopeGuard([&answering] { endAnswering(answering); });
        QString out;
        QVERIFY2(readyToAnswer(answering, &out), qPrintable(out));

        QStringList expected;
        {
            TestWallClock::Held wall(realNow() + 30);
            for (int i = 1; i <= 5; ++i) {
                const QString question = QStringLiteral("F%1").arg(i);
                const QString answer = QStringLiteral("G%1").arg(i);
                expected << question << answer;
                wall.set(realNow() + 30);
                typeAndSend(question);
                QTRY_VERIFY_WITH_TIMEOUT(rowOf(question) >= 0 && allSent(), 30000);
                answering.write(QStringLiteral("check\nmsgtext %1\nnewmsg\nsend\nprint sent %1\n").arg(answer).toUtf8());
                QVERIFY2(readUntil(answering, &out, QStringLiteral("sent ") + answer), qPrintable(out));
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        window()->refreshStart();
                        return rowOf(answer) >= 0;
                    }(),
                    30000);
            }
        }
        const QRegularExpression pattern(QStringLiteral("^[FG]\\d+$"));
        QCOMPARE(listedAll(pattern), expected);

        answering.write(ListLines.toUtf8());
        QVERIFY2(readUntil(answering, &out, QStringLiteral("listed")), qPrintable(out));
        QCOMPARE(listOrder(out, pattern), expected);

        reopen();
        QTRY_COMPARE_WITH_TIMEOUT(listedAll(pattern).size(), expected.size(), 10000);
        QCOMPARE(listedAll(pattern), expected);

        logoutAndLogin();
        QTRY_COMPARE_WITH_TIMEOUT(listedAll(pattern).size(), expected.size(), 20000);
        QCOMPARE(listedAll(pattern), expected);
    }

    // B asks and A answers at once; B's own session tick (no check of the
    // test's) brings each answer. On a machine clock 30 s ahead of the
    // server's the answers show as soon as on the true clock: within a few
    // ticks of the send, where a check schedule read against the machine's
    // clock took the conversation for quiet and showed them 5 to 25 s late.
    void repliesShowAsSoonOnAClockAhead()
    {
        QProcess answering;
        QVERIFY(peer->startInteractive(answering, 300));
        const auto endPeer = qScopeGuard([&answering] { endAnswering(answering); });
        QString out;
        QVERIFY2(readyToAnswer(answering, &out), qPrintable(out));

        // Milliseconds from A's send to the answer's row, for each question.
        auto exchange = [&](const QString &prefix, int rounds) {
            QList<qint64> delays;
            for (int i = 1; i <= rounds; ++i) {
                const QString question = QStringLiteral("H%1%2").arg(prefix).arg(i);
                const QString answer = QStringLiteral("J%1%2").arg(prefix).arg(i);
                typeAndSend(question);
                if (!QTest::qWaitFor([&] { return rowOf(question) >= 0 && allSent(); }, 30000))
                    return QList<qint64>();
                answering.write(
                    QStringLiteral("msgtext %1\nnewmsg\nsend\nprint sent %1\n").arg(answer).toUtf8());
                if (!readUntil(answering, &out, QStringLiteral("sent ") + answer))
                    return QList<qint64>();
                QElapsedTimer shown;
                shown.start();
                if (!QTest::qWaitFor([&] { return rowOf(answer) >= 0; }, 40000))
                    return delays << -1;
                delays << shown.elapsed();
            }
            return delays;
        };
        auto text = [](const QList<qint64> &delays) {
            QStringList parts;
            for (qint64 ms : delays)
                parts << QString::number(ms);
            return parts.join(QStringLiteral(" ms, ")) + QStringLiteral(" ms");
        };
        const QList<qint64> onTrueClock = exchange(QStringLiteral("t"), 2);
        QCOMPARE(onTrueClock.size(), 2);
        QList<qint64> ahead;
        {
            TestWallClock::Shifted wall(30);
            ahead = exchange(QStringLiteral("a"), 5);
        }
        QVERIFY2(ahead.size() == 5, qPrintable(out));
        const QString report = QStringLiteral("answers showed after %1 on a clock 30 s ahead, %2 on the true clock")
                                   .arg(text(ahead), text(onTrueClock));
        qInfo().noquote() << report;
        for (qint64 ms : ahead)
            QVERIFY2(ms >= 0 && ms <= 4000, qPrintable(report));
    }
};

QTEST_MAIN(tst_MessageOrder)
#include "tst_messageorder.moc"
