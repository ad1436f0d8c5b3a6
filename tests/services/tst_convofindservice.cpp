// The conversation find against real encrypted databases of accounts
// registered with the loopback server: one conversation per member set
// whatever the order of the IDs, IDs counted and removed, an unknown or empty
// ID failing the whole find, finding without creating, a new conversation's
// name and destruct time, and the same group ID for a pair of accounts from
// either side.

#include "AccountTestSupport.h"

#include "db/PeltoConvo.h"
#include "db/PeltoUser.h"
#include "services/PeltoConvofindService.h"
#include "db/PeltoSessionManagers.h"
#include "services/PeltoUserValidatorService.h"

#include <atomic>

using namespace AccountTest;

namespace {

// Shared by both registrations and every login, so accounts registered once in initTestCase open
// again in each test.
const QString password = QStringLiteral("convo road 1234");

// What the tests need from a finished find, copied out inside the report callback so that none of
// them touches the service afterwards. A find that never reports leaves convo null, which is why
// some tests check reported as well.
struct FindOutcome
{
    Outcome outcome;
    PeltoCore::PeltoConvo *convo = nullptr;
};

// Runs one find to its report. All inputs are set before runToReport gets the service, and the
// callback writes into the local f, so f is only complete once runToReport has returned.
FindOutcome find(const QStringList &ids, const QString &tag = QString(), const QVariantList &values = {},
                 bool create = true, int destructTime = -1)
{
    auto *service = new PeltoConvofindService;
    // The result of addUser is ignored on purpose: a repeated ID returns false but is still a
    // legal input, as the row with bob twice shows.
    for (const QString &id : ids)
        service->addUser(id);
    service->groupTag = tag;
    service->values = values;
    service->create = create;
    service->destructTime = destructTime;
    FindOutcome f;
    runToReport(service, [&](PeltoConvofindService *s) {
        f.outcome.reported = true;
        f.outcome.success = s->success;
        f.outcome.errorText = s->errorText;
        f.convo = s->result;
    });
    return f;
}

// Rows from earlier tests may still be in Alice's database, so callers compare a count taken
// before with one taken after instead of expecting a fixed number.
int convoRows()
{
    return UsersTest::rowCount(QStringLiteral("SELECT _id FROM Pelto_Convo"));
}

// Stores the user for a plain ID in the logged-in account's database.
bool storeUser(const QString &id)
{
    int status = 0;
    // Looked up first because loginAlice stores the same IDs before every test, and only the first
    // time do they need creating.
    PeltoCore::PeltoUser *user = PeltoCore::PeltoUser::findByUserId(id);
    if (!user)
        user = PeltoCore::PeltoUser::createWithUserName(id, &status);
    // Compares pointers: the user must be found again as the very same object, not just as an
    // equal one.
    return user && PeltoCore::PeltoUser::findByUserId(id) == user;
}

} // namespace

class TestConvofindService : public QObject
{
    Q_OBJECT

private:
    // Declared before accounts, so it is destroyed after it and the directory outlives the
    // accounts kept in it.
    QTemporaryDir dir;
    std::unique_ptr<LoopbackAccounts> accounts;
    QString alice, bob, carol, dave;

    void loginAlice()
    {
        // Selects Alice's data again each time, since a test may have switched to Bob.
        accounts->use(QStringLiteral("alice"));
        const Outcome outcome = accounts->login(alice, password);
        QVERIFY2(outcome.success, qPrintable(outcome.errorText));
        for (const QString &id : {bob, carol, dave})
            QVERIFY(storeUser(id));
    }

private slots:
    // Runs before the _data functions, so the names are ready for their rows. Only Bob and Alice
    // are registered with the server; Carol and Dave exist just as stored users.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        accounts = std::make_unique<LoopbackAccounts>(dir.path());
        QVERIFY(accounts->start());
        const QString suffix = UsersTest::randomHex(3);
        alice = QStringLiteral("alice") + suffix;
        bob = QStringLiteral("bob") + suffix;
        carol = QStringLiteral("carol") + suffix;
        dave = QStringLiteral("dave") + suffix;
        QVERIFY(accounts->registerDevice(QStringLiteral("bob"), bob, password).success);
        QVERIFY(accounts->registerDevice(QStringLiteral("alice"), alice, password).success);
    }

    // Runs before every data row too, so each row starts with a fresh login.
    void init() { loginAlice(); }

    void cleanup()
    {
        LoopbackAccounts::logout();
        // Waits for the services of the finished test to go before the next login starts.
        QTRY_COMPARE(ServiceTest::liveCount(0), 0);
    }

    void cleanupTestCase() { stopServiceReaper(); }

    void idsAreCountedOnce()
    {
        PeltoConvofindService service;
        QVERIFY(service.addUser(bob));
        QVERIFY(!service.addUser(bob));
        QVERIFY(service.addUser(carol));
        // The second addUser returned false yet raised the count to 2.
        QCOMPARE(service.userIds.value(bob), 2);
        QCOMPARE(service.usersText(), bob + QLatin1Char(',') + carol);
        QCOMPARE(service.findUsers().size(), 2);
        // One removal drops the ID altogether although its count was 2, so the next removal finds
        // nothing.
        QVERIFY(service.removeUser(bob));
        QVERIFY(!service.removeUser(bob));
        QCOMPARE(service.usersText(), carol);
        // findUsers leaves out an ID that is not stored: two IDs are held, one user comes back.
        // The full find fails on such an ID instead.
        service.addUser(QStringLiteral("nobody") + UsersTest::randomHex(3));
        QCOMPARE(service.findUsers().size(), 1);
    }

    void sameMembersSameConversation_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::newRow("one member, twice") << QStringList{bob} << QStringList{bob, bob};
        QTest::newRow("two members, either order") << QStringList{carol, bob} << QStringList{bob, carol};
        QTest::newRow("three members, shuffled") << QStringList{dave, bob, carol} << QStringList{carol, dave, bob};
    }

    void sameMembersSameConversation()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        const FindOutcome made = find(first);
        QVERIFY2(made.outcome.success, qPrintable(made.outcome.errorText));
        QVERIFY(made.convo);
        // Members are the distinct IDs without Alice herself: dave, bob and carol give 3.
        QCOMPARE(made.convo->members.size(), QSet<QString>(first.begin(), first.end()).size());
        // Counted after the first find, so the check holds whether that find created the
        // conversation or met one from an earlier test.
        const int rows = convoRows();
        const FindOutcome found = find(second);
        QVERIFY(found.outcome.success);
        QCOMPARE(found.convo, made.convo);
        QCOMPARE(convoRows(), rows);
    }

    void unknownOrEmptyIdFailsTheFind_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("failed");
        const QString stranger = QStringLiteral("stranger") + UsersTest::randomHex(3);
        // Bob is valid in both rows and stands once before and once after the bad ID, so neither
        // position rescues the find.
        QTest::newRow("not stored") << QStringList{bob, stranger} << stranger;
        QTest::newRow("empty") << QStringList{QString(), bob} << QString();
    }

    void unknownOrEmptyIdFailsTheFind()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, failed);
        const int rows = convoRows();
        const FindOutcome f = find(ids);
        QVERIFY(f.outcome.reported);
        QVERIFY(!f.outcome.success);
        QVERIFY(!f.convo);
        QCOMPARE(f.outcome.errorText, QLatin1Char('\'') + failed + QStringLiteral("' is not a valid user name"));
        QCOMPARE(convoRows(), rows);
    }

    void noMembersNoConversation()
    {
        const int rows = convoRows();
        const FindOutcome f = find({});
        QVERIFY(!f.outcome.success);
        QVERIFY(!f.convo);
        QVERIFY(!f.outcome.errorText.isEmpty());
        QCOMPARE(convoRows(), rows);
    }

    void findWithoutCreating()
    {
        const QString erin = QStringLiteral("erin") + UsersTest::randomHex(3);
        QVERIFY(storeUser(erin));
        const int rows = convoRows();
        const FindOutcome f = find({erin}, QString(), {}, false);
        // Finding nothing is a success with a null conversation when create is false; callers must
        // check both.
        QVERIFY(f.outcome.success);
        QVERIFY(!f.convo);
        QCOMPARE(convoRows(), rows);
    }

    // The column asked is the input; tag and destructTime are the expected results. The name
    // Hikers is passed in every row.
    void newConversationNameAndDestructTime_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("destructTime");
        QTest::newRow("group with name and time") << QStringList{bob, dave} << QVariantList{} << 3600
                                                  << QStringLiteral("Hikers") << 3600;
        QTest::newRow("one member ignores the name") << QStringList{QStringLiteral("frank")} << QVariantList{} << -1
                                                     << QString() << -1;
        // A caller's values (a conversation's row number among them) never
        // become the destruct time.
        QTest::newRow("values are not the time") << QStringList{QStringLiteral("gina")} << QVariantList{7, 60} << -1
                                                 << QString() << -1;
        QTest::newRow("asked time with values") << QStringList{QStringLiteral("hank")} << QVariantList{1}
                                                << 180 << QString() << 180;
    }

    void newConversationNameAndDestructTime()
    {
        QFETCH(QStringList, ids);
        QFETCH(QVariantList, values);
        QFETCH(int, asked);
        QFETCH(QString, tag);
        QFETCH(int, destructTime);
        for (QString &id : ids) {
            // Bob and Dave already carry the suffix and must stay unchanged; the others get a new
            // one per run. Storing happens here because the _data function runs before init has
            // logged in.
            if (id != bob && id != dave)
                id += UsersTest::randomHex(3);
            QVERIFY(storeUser(id));
        }
        const int rows = convoRows();
        const FindOutcome f = find(ids, QStringLiteral("Hikers"), values, true, asked);
        QVERIFY2(f.outcome.success, qPrintable(f.outcome.errorText));
        QVERIFY(f.convo);
        // Needs member sets no earlier test has used: a conversation of just Bob and Dave made
        // before this would leave the count unchanged.
        QCOMPARE(convoRows(), rows + 1);
        QCOMPARE(f.convo->vGroupTag(), tag);
        QCOMPARE(f.convo->destructTime, destructTime);
        QCOMPARE(PeltoCore::PeltoConvo::findByVGroupId(f.convo->vGroupID), f.convo);
    }

    // Alice's conversation with Bob and Bob's with Alice share one group ID.
    void bothSidesShareTheGroupId()
    {
        const FindOutcome fromAlice = find({bob});
        QVERIFY(fromAlice.convo);
        // Copied before the logout, so the later comparison does not need Alice's conversation
        // object.
        const QString group = fromAlice.convo->vGroupID;
        LoopbackAccounts::logout();

        accounts->use(QStringLiteral("bob"));
        QVERIFY(accounts->login(bob, password).success);
        // init stored users in Alice's database only; Bob's needs Alice before he can find her.
        QVERIFY(storeUser(alice));
        const FindOutcome fromBob = find({alice});
        QVERIFY2(fromBob.outcome.success, qPrintable(fromBob.outcome.errorText));
        QVERIFY(fromBob.convo);
        QCOMPARE(fromBob.convo->vGroupID, group);
    }

    // A user validation whose answer is still out when the session closes:
    // its answer would make users in the closed session's cache, so the
    // close returns only after the request ended and its requester was told.
    void closeWaitsForAValidationInFlight()
    {
        ServiceTest::SilentServer silent(true);
        LoopbackAccounts::useServer(silent.baseUrl(), QStringLiteral("credential"));
        auto *validator = new PeltoUserValidatorService(bob, 0, PeltoSessionManagers::currentAppId());
        serviceLimit(validator->type)->acquire();
        // Atomic because the direct connection runs the lambda in whichever thread emits the
        // signal. A queued one would wait for the event loop and could miss the check right after
        // the close.
        std::atomic<bool> told{false};
        connect(validator, &PeltoService::serviceExecuteDone, validator,
                [&told](PeltoService *) { told = true; }, Qt::DirectConnection);
        PeltoService::submit(validator);
        // Closing any earlier could catch the request before it was sent, and the test would not
        // cover one in flight.
        QTRY_VERIFY_WITH_TIMEOUT(silent.received.contains("json_secure"), 10000);
        QVERIFY(!told);
        QCOMPARE(PeltoSessionContext::closeSession(), 1);
        QVERIFY(told);
        PeltoService::release(validator);
        // init logs in through the main server again for the next test.
        accounts->useMainServer();
    }

    // Once the close has begun a find leaves the store alone.
    void findAfterTheCloseBeganTouchesNothing()
    {
        const int before = convoRows();
        loggingOut = true;
        // Carol is stored at login, so the flag and not her ID makes this find fail.
        const FindOutcome f = find({carol});
        // Reset before the checks, because a failing QVERIFY returns at once and would leave the
        // flag set for later tests.
        loggingOut = false;
        QVERIFY(f.outcome.reported);
        QVERIFY(!f.outcome.success);
        QVERIFY(!f.convo);
        QCOMPARE(convoRows(), before);
    }
};

QTEST_GUILESS_MAIN(TestConvofindService)
#include "tst_convofindservice.moc"
