// A computer whose clock is off talks to the real loopback server, which
// keeps the true time: registration, login, send and check work with the
// machine's clock anywhere from a day behind to a day ahead, and a clock set
// by hand during a session costs the next send nothing. A refusal of the
// time that cannot be corrected tells the user, in words, that the computer's
// clock is off and by how much.
//
// One process holds one session at a time, so the accounts take turns.

#include "AccountTestSupport.h"

#include "PeltoCore.h"
#include "app/PeltoAPICodeStrings.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoError.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "services/PeltoMsgrecvService.h"
#include "services/PeltoMsgsendService.h"
#include "testlib/TestWallClock.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace AccountTest;
using ServiceTest::liveCount;

namespace {

const QString password = QStringLiteral("Correct horse battery 42");

struct SendOutcome
{
    bool success = false;
    qint32 sendState = -1;
    QString errorText;
    QStringList storedErrors; // the unsent message's stored errors
};

SendOutcome send(PeltoCore::PeltoConvo *convo, const QString &text)
{
    SendOutcome outcome;
    runToReport(new PeltoMsgsendService(convo, text, {}, 3600, true), [&](PeltoMsgsendService *s) {
        outcome.success = s->success;
        outcome.sendState = s->sendState;
        outcome.errorText = s->errorText;
        if (PeltoCore::PeltoOutbox *message = s->outbox()) {
            for (PeltoCore::PeltoError *error : message->errors()) {
                outcome.storedErrors << error->text();
                delete error;
            }
        }
    });
    return outcome;
}

bool check()
{
    bool success = false;
    runToReport(new PeltoMsgrecvService, [&](PeltoMsgrecvService *s) { success = s->success; });
    return success;
}

// Answers every request, on every connection, with a refusal of its time:
// with the server's true time when `withTime`, as a server whose clock
// disagrees with every signature; without it, as an older server.
CannedReplyServer::Reply timeRefusal(bool withTime)
{
    return [withTime] {
        return withTime ? "{\"code\":9,\"reason\":\"time\",\"now\":"
                + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + "}"
                        : QByteArray("{\"code\":9,\"reason\":\"time\"}");
    };
}

// The paths of the requests in what a server received, in order.
QStringList requestPaths(const QByteArray &received)
{
    QStringList paths;
    // A body (binary, and not ending its last line) may come before a head.
    const QRegularExpression head(QStringLiteral("POST (/\\S*) HTTP/1\\.1\r\n"));
    const QString text = QString::fromLatin1(received.constData(), received.size());
    for (auto it = head.globalMatch(text); it.hasNext();)
        paths << it.next().captured(1);
    return paths;
}

} // namespace

class tst_ServerClock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    std::unique_ptr<LoopbackAccounts> accounts;
    QString suffix;
    QString bob;
    QString alice;
    int made = 0;

    // A conversation of the logged-in account with Bob.
    PeltoCore::PeltoConvo *conversationWithBob()
    {
        PeltoCore::PeltoUser *bobUser = validatedUser(bob);
        if (!bobUser)
            return nullptr;
        int status = 0;
        const QString group = generateVGroupId({bobUser}, &status);
        if (PeltoCore::PeltoConvo *found = PeltoCore::PeltoConvo::findByVGroupId(group))
            return found;
        return PeltoCore::PeltoConvo::PeltoConvoFromMembers(group, QString(), {bobUser}, -1);
    }

    void waitForKeyUploads() { QTRY_COMPARE_WITH_TIMEOUT(liveCount(6), 0, 20000); }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        accounts = std::make_unique<LoopbackAccounts>(work.path());
        QVERIFY(accounts->start());
        suffix = UsersTest::randomHex(3);
        bob = QStringLiteral("bob") + suffix;
        alice = QStringLiteral("alice") + suffix;
        QVERIFY(accounts->registerDevice(QStringLiteral("bob"), bob, password).success);
        QVERIFY(accounts->registerDevice(QStringLiteral("alice"), alice, password).success);
    }

    // The close's own requests (a contacts backup still owed) go to the
    // real server: one sent to a row's refusing server, gone by now, stays
    // owed and goes out when the next row's login closes its session.
    void cleanup()
    {
        accounts->useMainServer();
        LoopbackAccounts::logout();
        peltoSetServerTimeOffset(0);
    }

    void cleanupTestCase()
    {
        LoopbackAccounts::logout();
        QTRY_COMPARE(liveCount(4), 0);
        stopServiceReaper();
    }

    // Nothing learned beforehand: the first signed request of each row is
    // refused when the clock is more than the server's window off, and put
    // right at once.
    void everyRequestWorksWithTheClockOff_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::newRow("24 h behind") << qint64(-24 * 3600);
        QTest::newRow("2 h behind") << qint64(-2 * 3600);
        QTest::newRow("6 min behind") << qint64(-6 * 60);
        QTest::newRow("30 s behind") << qint64(-30);
        QTest::newRow("right") << qint64(0);
        QTest::newRow("30 s ahead") << qint64(30);
        QTest::newRow("6 min ahead") << qint64(6 * 60);
        QTest::newRow("2 h ahead") << qint64(2 * 3600);
        QTest::newRow("24 h ahead") << qint64(24 * 3600);
    }

    void everyRequestWorksWithTheClockOff()
    {
        QFETCH(qint64, offset);
        peltoSetServerTimeOffset(0);
        TestWallClock::Shifted clock(offset);
        const QString directory = QStringLiteral("off%1").arg(++made);
        const QString userId = QStringLiteral("off%1x").arg(made) + suffix;

        const Outcome registered = accounts->registerDevice(directory, userId, password);
        QVERIFY2(registered.success, qPrintable(registered.errorText));
        peltoSetServerTimeOffset(0);
        const Outcome login = accounts->login(userId, password);
        QVERIFY2(login.success, qPrintable(login.errorText));
        QVERIFY(qAbs(peltoServerTimeOffset() + offset) <= 5);
        waitForKeyUploads();

        PeltoCore::PeltoConvo *convo = conversationWithBob();
        QVERIFY(convo);
        const SendOutcome sent = send(convo, QStringLiteral("sent with the clock off"));
        QVERIFY2(sent.success, qPrintable(sent.errorText));
        QCOMPARE(sent.sendState, int(PeltoMsgsendService::Sent));
        QVERIFY(check());
    }

    // The clock set by hand during a session, either way: the next send is
    // delivered, the next check works.
    void clockJumpDuringASession_data()
    {
        QTest::addColumn<qint64>("jump");
        QTest::newRow("6 min ahead") << qint64(6 * 60);
        QTest::newRow("6 min back") << qint64(-6 * 60);
        QTest::newRow("2 h ahead") << qint64(2 * 3600);
    }

    void clockJumpDuringASession()
    {
        QFETCH(qint64, jump);
        TestWallClock::Shifted clock(0);
        accounts->use(QStringLiteral("alice"));
        const Outcome login = accounts->login(alice, password);
        QVERIFY2(login.success, qPrintable(login.errorText));
        waitForKeyUploads();
        PeltoCore::PeltoConvo *convo = conversationWithBob();
        QVERIFY(convo);
        const SendOutcome before = send(convo, QStringLiteral("before the jump"));
        QVERIFY2(before.success, qPrintable(before.errorText));

        clock.jump(jump);
        const SendOutcome after = send(convo, QStringLiteral("after the jump"));
        QVERIFY2(after.success, qPrintable(after.errorText));
        QCOMPARE(after.sendState, int(PeltoMsgsendService::Sent));
        QVERIFY(check());
        QVERIFY(qAbs(peltoServerTimeOffset() + jump) <= 5);
    }

    // A time refusal that a new signature does not mend (refused again, or
    // from a server that names no time) is the computer's clock in words, in
    // the login, the registration and a send; never "Validation Error".
    void uncorrectableRefusalNamesTheClock_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<QString>("expected");
        const QString setRight = QStringLiteral(" Set it right and try again.");
        QTest::newRow("6 min ahead") << qint64(6 * 60) << true
                                     << QStringLiteral("Your computer's clock is 6 minutes ahead of the server's.")
                + setRight;
        QTest::newRow("2 h behind") << qint64(-2 * 3600) << true
                                    << QStringLiteral("Your computer's clock is 2 hours behind the server's.")
                + setRight;
        QTest::newRow("no server time")
            << qint64(6 * 60) << false
            << QStringLiteral("Your computer's clock is more than 5 minutes off the server's.") + setRight;
    }

    void uncorrectableRefusalNamesTheClock()
    {
        QFETCH(qint64, offset);
        QFETCH(bool, withTime);
        QFETCH(QString, expected);
        CannedReplyServer refusing(QStringLiteral(PELTO_SERVER_CERT_DIR), timeRefusal(withTime));
        TestWallClock::Shifted clock(offset);

        // Login.
        accounts->use(QStringLiteral("alice"));
        LoopbackAccounts::useServer(refusing.baseUrl(), accounts->server->credential());
        const Outcome login = accounts->login(alice, password);
        QVERIFY(!login.success);
        QCOMPARE(login.errorText, expected);
        // Signed anew once when the server named its time, never more, and
        // nothing else sent there.
        QVERIFY2(refusing.answered == (withTime ? 2 : 1),
                 qPrintable(QStringLiteral("%1 requests answered: %2")
                                .arg(refusing.answered)
                                .arg(requestPaths(refusing.received).join(QLatin1Char(' ')))));

        // Registration.
        const Outcome registered
            = accounts->registerDevice(QStringLiteral("refused%1").arg(++made), QStringLiteral("nobody") + suffix,
                                       password);
        QVERIFY(!registered.success);
        QCOMPARE(registered.errorText, expected);

        // A send of a logged-in session.
        accounts->useMainServer();
        accounts->use(QStringLiteral("alice"));
        const Outcome online = accounts->login(alice, password);
        QVERIFY2(online.success, qPrintable(online.errorText));
        waitForKeyUploads();
        PeltoCore::PeltoConvo *convo = conversationWithBob();
        QVERIFY(convo);
        LoopbackAccounts::useServer(refusing.baseUrl(), accounts->server->credential());
        const SendOutcome sent = send(convo, QStringLiteral("to a server that refuses the time"));
        QVERIFY(!sent.success);
        QVERIFY2(sent.errorText.contains(expected), qPrintable(sent.errorText));
        QVERIFY(!sent.errorText.contains(QStringLiteral("Validation Error")));
        // What "Show errors" reads for the unsent message.
        QVERIFY(!sent.storedErrors.isEmpty());
        for (const QString &stored : sent.storedErrors)
            QCOMPARE(stored, expected);
    }
};

QTEST_GUILESS_MAIN(tst_ServerClock)
#include "tst_serverclock.moc"
