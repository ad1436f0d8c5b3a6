// What a user is called and shows, against a real core session and a real
// encrypted database: the kind of its ID, the built-in support user, nickname
// and flags with their announcements and backups, and the shared pictures.

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "db/PeltoUser.h"
#include "app/PeltoUtil.h"
#include "testlib/UsersTestEnvironment.h"
#include "UserTestSession.h"

using PeltoCore::PeltoApp;
using PeltoCore::PeltoUser;
using namespace UsersTest;
using namespace UserTestSession;

// Checks what a user is called and shows by driving PeltoUser objects and then comparing three
// places: the object, its row in the encrypted database, and what was announced or marked for
// backup. One session serves the whole class, so rows and cached users outlive the test that made
// them, and the tests use different IDs or hashes to stay apart. The session reports into the
// shared counters, which start afresh before each test function and data row. Some users are
// filled in by hand to isolate one rule, while others come from newUser.
class TestPeltoUserNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void idKinds_data();
    void idKinds();
    void supportUserRule_data();
    void supportUserRule();
    void supportUserFromTheCore();
    void namesFlagsAndAnnouncements();
    void verificationAndBackups();
    void sharedPictures();

private:
    Counters counters;
};

void TestPeltoUserNames::initTestCase()
{
    // The session is given the address of the member, so counters has to outlive it and stay where
    // it is.
    startUserSession(QStringLiteral("users-names"), &counters);
}

void TestPeltoUserNames::cleanupTestCase()
{
    endUserSession();
}

void TestPeltoUserNames::init()
{
    // Assigned in place, because the session still holds this object's address. Tests that compare
    // absolute counts, such as backupNow being 1, rely on this reset.
    counters = Counters();
}

// Kind 0 is a service ID with or without its suffix, 1 an e-mail address, 2 a phone number and -1
// none of these. The suffix alone is not enough: "w@pelto" still gives -1.
void TestPeltoUserNames::idKinds_data()
{
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<int>("kind");
    QTest::newRow("service ID with suffix") << "walter99@pelto" << 0;
    QTest::newRow("invalid ID with suffix") << "w@pelto" << -1;
    QTest::newRow("plain service ID") << "walter99" << 0;
    QTest::newRow("e-mail address") << "walter@example.com" << 1;
    QTest::newRow("phone number") << "+14155552671" << 2;
    QTest::newRow("other ending, nothing valid") << "wa@lter@x!" << -1;
    QTest::newRow("three characters") << "abc" << -1;
    QTest::newRow("fifty-one characters") << QString(51, QLatin1Char('a')) << -1;
}

void TestPeltoUserNames::idKinds()
{
    QFETCH(QString, decoded);
    QFETCH(int, kind);
    PeltoUser user;
    user.userIdText = decoded;
    // This user has no sealed identity, so the text set by hand has to count as already decoded.
    user.namesDecoded = true;
    QCOMPARE(user.userId(), decoded);
    QCOMPARE(user.idKind, kind);
    // With no nickname set, the name falls back to the full ID, suffix included.
    QCOMPARE(user.userName(), decoded);
}

// The whole ID has to match, in upper or lower case; merely starting with "pelto" does not count.
void TestPeltoUserNames::supportUserRule_data()
{
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<bool>("support");
    QTest::newRow("pelto") << "pelto" << true;
    QTest::newRow("PELTO") << "PELTO" << true;
    QTest::newRow("Pelto") << "Pelto" << true;
    QTest::newRow("longer ID") << "peltoman" << false;
    QTest::newRow("digit after") << "pelto2" << false;
}

void TestPeltoUserNames::supportUserRule()
{
    QFETCH(QString, decoded);
    QFETCH(bool, support);
    // Not deleted here: a successful save puts the user into the cache, which then keeps it.
    auto *user = new PeltoUser();
    user->userIDHash = QStringLiteral("u-rule-") + decoded;
    PeltoUser::Sealed values;
    // Flag setters leave a user without a sealed identity unchanged, so one is needed for
    // setHidden below to have an effect. These bytes are not real encrypted data, which is why the
    // decoded texts are filled in by hand.
    values.userAlias = "sealed identity";
    user->setSealed(values);
    user->userIdText = decoded;
    user->aliasText = QStringLiteral("Server Name");
    user->namesDecoded = true;
    QVERIFY(user->save());
    QCOMPARE(user->isSupportUser(), support);
    QCOMPARE(user->alias(), support ? QStringLiteral("Team Pelto") : QStringLiteral("Server Name"));
    QCOMPARE(user->isHidden, support);
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("isHidden")).toInt(), support ? 1 : 0);

    // Shown again by the user: the rule hides it at the save.
    user->setHidden(false);
    QCOMPARE(user->isHidden, support);
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("isHidden")).toInt(), support ? 1 : 0);

    // A nickname does not replace the support name.
    QVERIFY(user->setAlias(QStringLiteral("My Nick")));
    QCOMPARE(user->displayName(), support ? QStringLiteral("Team Pelto") : QStringLiteral("My Nick"));
    int status = 0;
    const QString storedName = PeltoUtil::decryptString(
        userColumn(user->userIDHash, QStringLiteral("userNameSec")).toByteArray(), &status);
    QCOMPARE(status, 1);
    // setAlias returned true in both cases, so its result does not tell whether the nickname was
    // taken.
    QCOMPARE(storedName, support ? QStringLiteral("Team Pelto") : QStringLiteral("My Nick"));

    if (support) {
        // No picture was set in this test; the support user's row gets one by itself.
        const QByteArray jpeg = PeltoUtil::decryptBytes(
            userColumn(user->userIDHash, QStringLiteral("userImageSec")).toByteArray(), &status);
        QCOMPARE(status, 1);
        QImage picture;
        QVERIFY(picture.loadFromData(jpeg, "JPG"));
        QCOMPARE(picture.size(), QSize(200, 200));
    }
}

void TestPeltoUserNames::supportUserFromTheCore()
{
    PeltoUser *team = newUser(QStringLiteral("pelto"));
    QVERIFY(team);
    QCOMPARE(team->displayName(), QStringLiteral("Team Pelto"));
    QVERIFY(team->isHidden);

    // Whatever the server says about its name, picture and visibility.
    PeltoUserStorage *record = PeltoUser::toUserStorageWithImage(team);
    QVERIFY(record);
    // Makes the record claim that the user is visible, which the support rule has to override in
    // both the object and the row.
    record->isHidden = 0;
    int status = 0;
    PeltoUser *again = PeltoUser::fromStorageWithDetails(record);
    PeltoUserStorageFree(&record);
    QCOMPARE(again, team);
    QVERIFY(team->isHidden);
    QCOMPARE(userColumn(team->userIDHash, QStringLiteral("isHidden")).toInt(), 1);
    QCOMPARE(PeltoUtil::decryptString(userColumn(team->userIDHash, QStringLiteral("userNameSec")).toByteArray(),
                                      &status),
             QStringLiteral("Team Pelto"));

    // Read back from its row, it is still the support user.
    takeFromCache(userCache, team->userIDHash);
    PeltoUser *loaded = PeltoUser::findByUserIdHash(team->userIDHash);
    QVERIFY(loaded && loaded != team);
    QVERIFY(loaded->isHidden);
    QCOMPARE(loaded->displayName(), QStringLiteral("Team Pelto"));
    // Out of the cache, the old object belongs to the test. It goes last because its hash is still
    // used for the lookup, while the loaded one stays with the cache.
    delete team;
}

void TestPeltoUserNames::namesFlagsAndAnnouncements()
{
    PeltoUser *dave = newUser(QStringLiteral("dave6060"));
    QVERIFY(dave);
    QSignalSpy changed(&userCache, &PeltoNotifyList::changedItem);
    // Later checks count from here, since saving a new user can itself mark the account for
    // backup.
    const int marked = counters.backupNeeded;

    QVERIFY(dave->setAlias(QStringLiteral("Davey")));
    QCOMPARE(dave->displayName(), QStringLiteral("Davey"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<PeltoDBObject *>(), static_cast<PeltoDBObject *>(dave));
    QCOMPARE(counters.announced, QList<PeltoUser *>{dave});
    QCOMPARE(counters.backupNeeded, marked + 1);

    // The same nickname again changes nothing for the backup; an empty one removes it.
    QVERIFY(dave->setAlias(QStringLiteral("Davey")));
    QCOMPARE(counters.backupNeeded, marked + 1);
    QVERIFY(dave->setAlias(QString()));
    QCOMPARE(dave->displayName(), QStringLiteral("dave6060"));
    // A removed nickname leaves the column empty, rather than holding an encrypted empty text.
    QVERIFY(userColumn(dave->userIDHash, QStringLiteral("userNameSec")).toByteArray().isEmpty());
    // Three calls, three announcements: the repeated nickname was announced too, although it
    // marked no backup.
    QCOMPARE(changed.count(), 3);

    dave->setStarred(true);
    QVERIFY(dave->isStarred);
    QCOMPARE(userColumn(dave->userIDHash, QStringLiteral("isStarred")).toInt(), 1);
    QCOMPARE(changed.count(), 4);
    QCOMPARE(counters.announced.size(), 4);

    // Hiding is announced on the user list only.
    dave->setHidden(true);
    QVERIFY(dave->isHidden);
    QCOMPARE(userColumn(dave->userIDHash, QStringLiteral("isHidden")).toInt(), 1);
    QCOMPARE(changed.count(), 5);
    QCOMPARE(counters.announced.size(), 4);

    // A user without its identity keeps its flags; the backup is still marked.
    PeltoUser bare;
    bare.userIDHash = QStringLiteral("u-no-identity");
    const int marks = counters.backupNeeded;
    bare.setHidden(true);
    bare.setStarred(true);
    QVERIFY(!bare.isHidden);
    QVERIFY(!bare.isStarred);
    // Two refused changes still add two marks, but the count of announcements stays at 5.
    QCOMPARE(counters.backupNeeded, marks + 2);
    QCOMPARE(changed.count(), 5);
}

void TestPeltoUserNames::verificationAndBackups()
{
    PeltoUser *erin = newUser(QStringLiteral("erin7070"));
    QVERIFY(erin);
    QVERIFY(!erin->isVerified());
    QSignalSpy changed(&userCache, &PeltoNotifyList::changedItem);

    erin->setVerificationPending();
    QCOMPARE(erin->Verified, 2);
    // isVerified() is also true while verification is pending; only the value of Verified tells 2
    // from 1.
    QVERIFY(erin->isVerified());
    QCOMPARE(counters.backupNow, 1);
    QCOMPARE(userColumn(erin->userIDHash, QStringLiteral("Verified")).toInt(), 2);

    const int marks = counters.backupNeeded;
    erin->setVerified();
    QCOMPARE(erin->Verified, 1);
    QCOMPARE(counters.backupNow, 1);                // was pending: the account is marked instead
    QCOMPARE(counters.backupNeeded, marks + 1);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(counters.announced.size(), 2);

    PeltoUser *frank = newUser(QStringLiteral("frank8080"));
    QVERIFY(frank);
    // A second user is needed because erin has already left the unverified state. Going straight
    // to verified raises backupNow from 1 to 2.
    frank->setVerified();
    QCOMPARE(counters.backupNow, 2);                // from unverified: a backup at once
}

void TestPeltoUserNames::sharedPictures()
{
    PeltoUser user;
    QVERIFY(!user.keyStatusImage().isNull());
    QVERIFY(!user.keyStatusLargeImage().isNull());
    QVERIFY(!PeltoUser::starImage().isNull());
    QVERIFY(!PeltoUser::starLargeImage().isNull());
    QVERIFY(!PeltoUser::starIcon().isNull());
    const QImage pending = user.keyStatusImage();
    user.Verified = 2;
    // QImage compares contents, so this holds even if the picture is loaded anew. Pending looks
    // like unverified here, although isVerified() already says true.
    QCOMPARE(user.keyStatusImage(), pending);   // sent, not yet verified
    QVERIFY(!user.keyStatusIcon().isNull());
    user.Verified = 1;
    QVERIFY(user.keyStatusImage() != pending);
    QCOMPARE(user.keyStatusImage(), QImage(QStringLiteral(":/hidpi/key_valid_small.png")));
    QVERIFY(!user.keyStatusLargeIcon().isNull());
}

// The Q_OBJECT class is declared in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestPeltoUserNames)
#include "tst_peltousernames.moc"
