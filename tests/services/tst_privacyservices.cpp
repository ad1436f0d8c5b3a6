// The privacy list, contact backup and friend finder against the real
// loopback server, with real encrypted databases: block and unblock in both
// list modes, the mode switch, an out-of-date list fetched again, a failed
// block that keeps a stored friend, the server refusing a blocked user, a
// backup carried from one device of an account to another, and the friend
// finder finding an account by e-mail and phone and stopping mid-round.

#include "ServiceTestSupport.h"

#include "app/PeltoCoreBridge.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoPrivacyMan.h"
#include "db/PeltoUser.h"
#include "services/PeltoChangePrivacyModeService.h"
#include "services/PeltoContactValidatorService.h"
#include "services/PeltoFriendFinderService.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoPrivacyGetlistService.h"
#include "services/PeltoPrivacylistService.h"
#include "services/PeltoRegistrationService.h"
#include "testlib/PeltoTestFormPost.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/UsersTestEnvironment.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace ServiceTest;
using PeltoCore::PeltoContactIds;
using PeltoCore::PeltoUser;

namespace {

const QString password = QStringLiteral("privacy road 1234");

struct Outcome
{
    bool reported = false;
    bool success = false;
    QString errorText;
};

PeltoSessionContext *context()
{
    return PeltoSessionContext::current();
}

PeltoCore::PeltoPrivacyMan *privacy()
{
    return context() ? context()->privacyMan : nullptr;
}

PeltoCore::PeltoContactMan *contacts()
{
    return context() ? context()->contactMan : nullptr;
}

// The privacy flag of the stored row of the user with that plain ID.
bool storedOnList(const QString &userId)
{
    PeltoUser *user = PeltoUser::findByUserId(userId);
    if (!user)
        return false;
    return UsersTest::userColumn(user->userIDHash, QStringLiteral("privacyMan")).toInt() > 0;
}

QStringList listedIds()
{
    QStringList ids;
    for (PeltoUser *user : privacy()->users())
        ids.append(user->userId());
    ids.sort();
    return ids;
}

} // namespace

class TestPrivacyServices : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;
    QString mainId, peerId;

    void useServer(const QString &baseUrl)
    {
        // Request threads of the open session read these meanwhile.
        PeltoUtil::useServer(baseUrl, server->credential().toUtf8());
    }

    template <typename Service, typename Read>
    bool runToReport(Service *service, Read read)
    {
        Completions completions;
        completions.watch(service);
        PeltoService::submit(service);
        if (!QTest::qWaitFor([&] { return completions.done.size() == 1; }, 30000))
            return false;
        read(service);
        PeltoService::release(service);
        return true;
    }

    Outcome run(PeltoService *service)
    {
        Outcome outcome;
        runToReport(service, [&](PeltoService *s) {
            outcome.reported = true;
            outcome.success = s->success;
            outcome.errorText = s->errorText;
        });
        return outcome;
    }

    static void useDirectory(const QString &name)
    {
        dataDirectory = qEnvironmentVariable("PELTO_TEST_HOME", QDir::tempPath()) + QStringLiteral("/") + name;
    }

    bool registerIn(const QString &directory, const QString &userId, bool existing)
    {
        UsersTest::setUpDataDirectory(directory);
        return run(new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(), PeltoUtil::deviceName(),
                                                existing))
            .success;
    }

    bool loginIn(const QString &directory, const QString &userId)
    {
        logout();
        useDirectory(directory);
        const bool ok = run(new PeltoLoginService(userId, password)).success;
        // The login's own privacy and backup requests settle first.
        waitForPrivacyRequests();
        return ok && context();
    }

    static void waitForPrivacyRequests()
    {
        // A list reset (at a login that found it out of date, or after a
        // refusal) is fetched again once the privacy manager's thread gets
        // to it: until the answer is in, the list's time reads 0 and the
        // server refuses a change as out of date.
        QTRY_VERIFY2_WITH_TIMEOUT(!privacy() || privacy()->lastUpdate.load() != 0,
                                  "the reset privacy list not fetched again within 30 s", 30000);
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(5), 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!contacts() || !contacts()->busy, 30000);
    }

    void logout()
    {
        if (context())
            PeltoSessionContext::closeSession();
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(7), 0, 30000);
    }

    Outcome blockId(const QString &userId, bool block)
    {
        return run(PeltoPrivacylistService::PeltoPrivacylistServiceForUserId(userId, block));
    }

    // Switches the list mode and waits for the fetch that follows it.
    Outcome switchMode(int mode)
    {
        const Outcome outcome = run(new PeltoChangePrivacyModeService(mode));
        waitForPrivacyRequests();
        return outcome;
    }

    // Posts a request text of the open core session as the client would.
    QByteArray post(const QString &url, const QString &request)
    {
        QNetworkAccessManager manager;
        PeltoTestForm form;
        form.jsonSecure = request.toStdString();
        int status = 1;
        form.jsonId = PeltoSessionContext::appId(&status).toStdString();
        return peltoTestPostForm(manager, QUrl(url), serverCredential, server->caFile(), form).body;
    }

private slots:
    void initTestCase()
    {
        startServiceManager();
        QVERIFY(dir.isValid());
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        QVERIFY(server->start());
        useServer(server->baseUrl());
        mainId = QStringLiteral("main") + UsersTest::randomHex(4);
        peerId = QStringLiteral("peer") + UsersTest::randomHex(4);
        QVERIFY(registerIn(QStringLiteral("peer"), peerId, false));
        QVERIFY(registerIn(QStringLiteral("main"), mainId, false));
        QVERIFY(registerIn(QStringLiteral("main2"), mainId, true));
        QVERIFY(loginIn(QStringLiteral("main"), mainId));
    }

    void cleanupTestCase()
    {
        PeltoFriendFinderService::contactSource = nullptr;
        logout();
        stopServiceReaper();
    }

    void init()
    {
        useServer(server->baseUrl());
        QVERIFY(loginIn(QStringLiteral("main"), mainId));
    }

    void scanDue_data()
    {
        QTest::addColumn<bool>("session");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("lastScan");
        QTest::addColumn<bool>("due");
        QTest::newRow("no session") << false << qint64(200000) << qint64(0) << false;
        QTest::newRow("a second short of a day") << true << qint64(186399) << qint64(100000) << false;
        QTest::newRow("a day") << true << qint64(186400) << qint64(100000) << true;
        QTest::newRow("no clock") << true << qint64(-1) << qint64(0) << false;
        QTest::newRow("never scanned") << true << qint64(1700000000) << qint64(0) << true;
    }

    void scanDue()
    {
        QFETCH(bool, session);
        QFETCH(qint64, now);
        QFETCH(qint64, lastScan);
        QFETCH(bool, due);
        QCOMPARE(PeltoUtil::isFriendFinderScanDue(session, now, lastScan), due);
    }

    void batches_data()
    {
        QTest::addColumn<QList<int>>("identifiers");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("batchSizes");
        QList<int> ones;
        for (int i = 0; i < 600; ++i)
            ones.append(1);
        QTest::newRow("limit 500, one identifier each") << ones << 500 << QList<int>{175, 175, 150};
        QTest::newRow("limit 0 sends the first contact") << ones << 0 << QList<int>{1};
        QTest::newRow("a large contact closes its batch") << QList<int>{3, 180, 2} << 1000 << QList<int>{183, 2};
        QTest::newRow("no contacts") << QList<int>{} << 500 << QList<int>{};
    }

    void batches()
    {
        QFETCH(QList<int>, identifiers);
        QFETCH(int, limit);
        QFETCH(QList<int>, batchSizes);
        QList<PeltoContactIds> contacts;
        for (int count : identifiers) {
            PeltoContactIds c;
            for (int i = 0; i < count; ++i)
                c.emails.append(QStringLiteral("c%1@example.org").arg(i));
            contacts.append(c);
        }
        QList<int> sizes;
        for (const auto &batch : PeltoFriendFinderService::makeBatches(contacts, limit)) {
            int n = 0;
            for (const PeltoContactIds &c : batch)
                n += c.identifierCount();
            sizes.append(n);
        }
        QCOMPARE(sizes, batchSizes);
    }

    void blockListBlocksAndUnblocks()
    {
        QCOMPARE(privacy()->type, 0);
        Outcome blocked = blockId(peerId.toUpper(), true);
        QVERIFY2(blocked.success, qPrintable(blocked.errorText));
        QVERIFY(storedOnList(peerId));
        QCOMPARE(listedIds(), QStringList{peerId});

        // Already on a block list: refused, although the server was asked.
        PeltoUser *peer = PeltoUser::findByUserId(peerId);
        Outcome again = run(new PeltoPrivacylistService(peer, true));
        QVERIFY(!again.success);
        QCOMPARE(again.errorText, QStringLiteral("The username you entered is already on your privacy list"));

        // The server's list, fetched whole, says the same.
        QVERIFY(run(new PeltoPrivacyGetlistService).success);
        QCOMPARE(listedIds(), QStringList{peerId});

        Outcome unblocked = run(new PeltoPrivacylistService(peer, false));
        QVERIFY2(unblocked.success, qPrintable(unblocked.errorText));
        QVERIFY(!storedOnList(peerId));
        QVERIFY(run(new PeltoPrivacyGetlistService).success);
        QVERIFY(listedIds().isEmpty());
    }

    void allowListWorksTheOtherWay()
    {
        Outcome same = run(new PeltoChangePrivacyModeService(0));
        QVERIFY(!same.success);
        QCOMPARE(same.errorText, QStringLiteral("privacy list is already that type"));

        Outcome allow = switchMode(1);
        QVERIFY2(allow.success, qPrintable(allow.errorText));
        QCOMPARE(privacy()->type, 1);
        QVERIFY(listedIds().isEmpty());

        // In an allow list, unblocking adds and blocking takes out.
        QVERIFY(blockId(peerId, false).success);
        QVERIFY(storedOnList(peerId));
        QVERIFY(run(new PeltoPrivacyGetlistService).success);
        QCOMPARE(listedIds(), QStringList{peerId});
        QVERIFY(blockId(peerId, true).success);
        QVERIFY(!storedOnList(peerId));

        QVERIFY(switchMode(0).success);
        QCOMPARE(privacy()->type, 0);
    }

    // The server's list changed since this device last saw it: the block is
    // refused with code 21, the list is reset and fetched again, the user
    // made for the typed ID goes again and a stored friend stays.
    void outOfDateListIsFetchedAgain()
    {
        QVERIFY(blockId(peerId, true).success);
        const QString stranger = QStringLiteral("stranger") + UsersTest::randomHex(3);
        privacy()->resetTimestamp();
        Outcome refused = blockId(stranger, true);
        QVERIFY(!refused.success);
        QVERIFY(refused.errorText.contains(QStringLiteral("out of date")));
        QVERIFY(!PeltoUser::findByUserId(stranger));
        waitForPrivacyRequests();
        QTRY_COMPARE_WITH_TIMEOUT(listedIds(), QStringList{peerId}, 30000);

        // A stored friend whose block is refused keeps its row.
        PeltoUser *peer = PeltoUser::findByUserId(peerId);
        QVERIFY(run(new PeltoPrivacylistService(peer, false)).success);
        privacy()->resetTimestamp();
        Outcome refusedFriend = run(new PeltoPrivacylistService(peer, true));
        QVERIFY(!refusedFriend.success);
        waitForPrivacyRequests();
        QVERIFY(PeltoUser::findByUserId(peerId));
        QCOMPARE(UsersTest::rowCount(QStringLiteral("SELECT * FROM Pelto_User WHERE userIDHash=?"),
                                     {peer->userIDHash}),
                 1);
    }

    // A user that the account has blocked cannot reach it: the server
    // refuses the peer's look-up of the account with code 11.
    void blockedUserIsRefused()
    {
        QVERIFY(blockId(peerId, true).success);
        QVERIFY(loginIn(QStringLiteral("peer"), peerId));
        PeltoContactIds byId;
        byId.id = mainId;
        auto *lookup = new PeltoContactValidatorService(byId);
        int found = -1;
        QVERIFY(runToReport(lookup, [&](PeltoContactValidatorService *s) { found = s->foundUsers.size(); }));
        QCOMPARE(found, 0);

        QVERIFY(loginIn(QStringLiteral("main"), mainId));
        QVERIFY(blockId(peerId, false).success);
        QVERIFY(loginIn(QStringLiteral("peer"), peerId));
        lookup = new PeltoContactValidatorService(byId);
        QVERIFY(runToReport(lookup, [&](PeltoContactValidatorService *s) { found = s->foundUsers.size(); }));
        QCOMPARE(found, 1);
    }

    // A nickname given on one device reaches the account's other device
    // through the backup.
    void backupTravelsBetweenDevices()
    {
        PeltoUser *peer = PeltoUser::findOrCreateByUserId(peerId);
        QVERIFY(peer);
        const qint32 before = context()->account->bVersion;
        QVERIFY(peer->setAlias(QStringLiteral("Pia from work")));
        QVERIFY(context()->account->needsBackup);
        contacts()->sendBackup();
        waitForPrivacyRequests();
        QCOMPARE(context()->account->bVersion, before + 1);
        QVERIFY(!context()->account->needsBackup);

        QVERIFY(loginIn(QStringLiteral("main2"), mainId));
        QTRY_VERIFY_WITH_TIMEOUT(PeltoUser::findByUserId(peerId), 30000);
        PeltoUser *there = PeltoUser::findByUserId(peerId);
        QCOMPARE(there->alias(), QStringLiteral("Pia from work"));
        QCOMPARE(context()->account->bVersion, before + 1);
    }

    // A change made while an upload runs is not taken as uploaded.
    void changeDuringUploadIsKept()
    {
        PeltoUser *peer = PeltoUser::findOrCreateByUserId(peerId);
        QVERIFY(peer);
        contacts()->busy = true; // an exchange under way: nothing new starts
        QVERIFY(peer->setAlias(QStringLiteral("Pia ") + UsersTest::randomHex(2)));
        contacts()->sendBackup();
        QCOMPARE(liveCount(5), 0);
        contacts()->busy = false;
        const QByteArray data = contacts()->backupUploadData();
        QVERIFY(!data.isEmpty());
        peer->setStarred(!peer->isStarred); // after the data was taken
        contacts()->backupUploaded(true);
        QVERIFY(context()->account->needsBackup);
        contacts()->flushBackup();
        waitForPrivacyRequests();
        QVERIFY(!context()->account->needsBackup);
    }

    // The peer links an e-mail address and a phone number; the friend finder
    // of the main account finds the peer by each.
    void friendFinderFindsByEmailAndPhone_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::newRow("e-mail") << QStringLiteral("pia.%1@example.org").arg(UsersTest::randomHex(3)) << QString();
        QTest::newRow("phone") << QString() << QStringLiteral("+35840%1").arg(1000000 + QRandomGenerator::global()->bounded(8000000));
    }

    void friendFinderFindsByEmailAndPhone()
    {
        QFETCH(QString, email);
        QFETCH(QString, phone);
        QVERIFY(loginIn(QStringLiteral("peer"), peerId));
        int status = 1;
        const QString link = email.isEmpty() ? idConnectRequest(phone, 2, 0, &status)
                                             : idConnectRequest(email, 1, 0, &status);
        QCOMPARE(status, 1);
        QVERIFY(post(PeltoUtil::linkExternalIDUrl, link).contains("\"code\":0"));

        QVERIFY(loginIn(QStringLiteral("main2"), mainId));
        PeltoUser *known = PeltoUser::findByUserId(peerId);
        if (known)
            known->remove();
        PeltoContactIds pia;
        pia.id = QStringLiteral("addressbook-7");
        pia.name = QStringLiteral("Pia");
        if (!email.isEmpty())
            pia.emails.append(email);
        if (!phone.isEmpty())
            pia.phones.append(phone);
        PeltoContactIds nobody;
        nobody.emails.append(QStringLiteral("nobody@example.org"));
        // The login's finder reads the account: it ends before the test
        // changes what the next one reads.
        contacts()->stopFriendFinder();
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(0), 0, 30000);
        PeltoFriendFinderService::contactSource = [=] { return QList<PeltoContactIds>{pia, nobody}; };
        context()->friendFinderLimit = 500;
        context()->account->lastScanTime = 0;
        contacts()->friendFinderEnabled = true;
        contacts()->startFriendFinder();
        QTRY_VERIFY_WITH_TIMEOUT(context()->account->lastScanTime != 0, 30000);
        QVERIFY(UsersTest::rowCount(QStringLiteral("SELECT * FROM Pelto_User")) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(PeltoUser::findByUserId(peerId), 30000);
        // Now waiting for tomorrow: the stop ends it at once.
        contacts()->stopFriendFinder();
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(0), 0, 30000);
    }

    // A round whose reply does not come: stopping ends the finder without
    // waiting for the reply or its time-out.
    void friendFinderStopsMidRound()
    {
        SilentServer silent(true);
        PeltoContactIds someone;
        someone.emails.append(QStringLiteral("someone@example.org"));
        contacts()->stopFriendFinder();
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(0), 0, 30000);
        PeltoFriendFinderService::contactSource = [=] { return QList<PeltoContactIds>{someone}; };
        context()->friendFinderLimit = 500;
        context()->account->lastScanTime = 0;
        useServer(silent.baseUrl());
        contacts()->friendFinderEnabled = true;
        contacts()->startFriendFinder();
        QTRY_VERIFY_WITH_TIMEOUT(silent.received.contains("json_secure"), 5000);
        QElapsedTimer stopping;
        stopping.start();
        contacts()->stopFriendFinder();
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(0), 0, 5000);
        QVERIFY(stopping.elapsed() < requestTimeoutMs);
        QCOMPARE(context()->account->lastScanTime, 0);
        useServer(server->baseUrl());
    }
};

QTEST_MAIN(TestPrivacyServices)
#include "tst_privacyservices.moc"
