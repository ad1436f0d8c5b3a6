// The saved-password cache: the files round trip through the core, keep the
// account's marker in step, and a cache that the core refuses (another user
// identity, damaged contents) is deleted rather than trusted.

#include "app/PeltoCoreBridge.h"
#include "testlib/CoreTestSession.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoPasswordCacheSession.h"
#include "app/PeltoUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// The session context's side, with the account's sealed value in memory.
class FakeSession : public PeltoPasswordCacheSession
{
public:
    // The session's own copy of the timeout, kept apart from the sealed account value so that
    // tests can let the two differ.
    qint32 timeoutCache = 0;
    QByteArray sealed;
    // Counts writes to the account, so a test can tell an untouched value from one that was
    // written again.
    int saves = 0;

    qint32 sessionTimeoutCache() const override { return timeoutCache; }
    void setSessionTimeoutCache(qint32 seconds) override { timeoutCache = seconds; }
    QByteArray sealedSessionTimeout() const override { return sealed; }
    void storeSealedSessionTimeout(const QByteArray &value) override
    {
        sealed = value;
        ++saves;
    }
    // The account's value as the core opens it.
    qint64 storedTimeout() const
    {
        int st = 0;
        return coreDecryptNumber(sealed, 3600, &st);
    }
};

// All tests share one core session, opened in initTestCase, and one temporary data directory. The
// account is the in-memory fake, which init gives a fresh sealed timeout before each test. The
// cache code also keeps static state, the current session and the identity suffix, so init and
// cleanup reset both, and cleanup deletes the files.
class TestPasswordCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip();
    void readNeedsNoSession();
    void savingTwiceKeepsTheMarker();
    void failedSealWritesNothing();
    void anotherIdentityIsRefused();
    void damagedCacheIsDeleted_data();
    void damagedCacheIsDeleted();
    void oneFileAloneIsLeftAlone();
    void removeWithoutSession();
    void removeWithSavedMarker();
    void savedMarkerAgainKeepsFiles();
    void leavingTheMarkerDeletesFiles();

private:
    static QString path(const char *name) { return dataDirectory + QLatin1Char('/') + QLatin1String(name); }
    // This and noFiles() are not opposites: with one file left over, both are false.
    static bool bothFiles() { return QFile::exists(path("pcc.pel")) && QFile::exists(path("pcd.pel")); }
    static bool noFiles() { return !QFile::exists(path("pcc.pel")) && !QFile::exists(path("pcd.pel")); }
    quint32 openLocalSession();

    QTemporaryDir dataDir;
    quint32 session = 0;
    const QString password = QStringLiteral("cache pässword 1");
    FakeSession fake;
};

// Registers an account in the core alone (its keys need no server) and opens
// a session for it under this user's identity text.
quint32 TestPasswordCache::openLocalSession()
{
    int status = 0;
    const quint32 handle = CoreTestSession::openLocal(QStringLiteral("cacheuser"), password, coreRandomKeyText(),
                                                      PeltoUtil::userSidString(), &status);
    // Status 1 is success; any failure becomes 0, which stands for no session.
    return status == 1 ? handle : 0;
}

void TestPasswordCache::initTestCase()
{
    QVERIFY(dataDir.isValid());
    // The cache paths are built from this global, so the tests work on the temporary directory and
    // not on the user's own data.
    dataDirectory = dataDir.path();
    session = openLocalSession();
    QVERIFY(session != 0);
    setActiveSessionHandle(session);
}

void TestPasswordCache::init()
{
    fake = FakeSession();
    int st = 0;
    // The starting value of 900 lets failedSealWritesNothing see that the account was not changed.
    fake.sealed = coreEncryptNumber(900, &st);
    QCOMPARE(st, 1);
    // Drops the suffix that anotherIdentityIsRefused sets; if it stayed, later tests would run
    // under the foreign identity.
    PeltoUtil::sidSuffixSet = false;
    PeltoPasswordCacheFiles::setCurrentSession(nullptr);
}

void TestPasswordCache::cleanup()
{
    PeltoPasswordCacheFiles::setCurrentSession(nullptr);
    PeltoUtil::sidSuffixSet = false;
    // Removing a file that is not there just returns false, so tests that already deleted the
    // cache need no special case.
    QFile::remove(path("pcc.pel"));
    QFile::remove(path("pcd.pel"));
}

void TestPasswordCache::roundTrip()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    QVERIFY(bothFiles());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const char *name : {"pcc.pel", "pcd.pel"}) {
        const QFileDevice::Permissions permissions = QFileInfo(path(name)).permissions();
        // No group or other bit may be set, so a mode such as 0600 passes and 0640 does not.
        QVERIFY(!(permissions & others));
        QVERIFY(permissions & QFileDevice::ReadOwner);
    }
    // Neither file holds the password as such.
    for (const char *name : {"pcc.pel", "pcd.pel"}) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(password.toUtf8()));
    }
    QCOMPARE(fake.timeoutCache, PeltoPasswordCacheFiles::savedMarker);
    // The marker must be in the session's copy and in the sealed account value alike, and a single
    // write has to be enough.
    QCOMPARE(fake.storedTimeout(), qint64(PeltoPasswordCacheFiles::savedMarker));
    QCOMPARE(fake.saves, 1);

    QCOMPARE(readPasswordCache(), password);
    // Reading must not use up the cache: the files stay for the next start.
    QVERIFY(bothFiles());
}

void TestPasswordCache::readNeedsNoSession()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    // At start-up no session is open yet.
    setActiveSessionHandle(0);
    // The result is kept and the handle put back before the comparison, because a failing QCOMPARE
    // returns at once and would leave the shared session inactive for the later tests.
    const QString read = readPasswordCache();
    setActiveSessionHandle(session);
    QCOMPARE(read, password);
}

void TestPasswordCache::savingTwiceKeepsTheMarker()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    QFile first(path("pcd.pel"));
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray before = first.readAll();
    // Closing lets the same QFile be opened again by name below, so it reads from the start and
    // finds the new contents even if the file was replaced.
    first.close();

    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(first.readAll() != before);   // sealed afresh
    QCOMPARE(fake.storedTimeout(), qint64(PeltoPasswordCacheFiles::savedMarker));
    QCOMPARE(readPasswordCache(), password);
}

void TestPasswordCache::failedSealWritesNothing()
{
    // A null password makes the save fail. The failure must leave everything as it was: no file,
    // no write to the account, and the timeout still 900.
    const int status = PeltoPasswordCacheFiles::save(fake, QString());
    QVERIFY(status != 1);
    QVERIFY(noFiles());
    QCOMPARE(fake.saves, 0);
    QCOMPARE(fake.storedTimeout(), qint64(900));
}

void TestPasswordCache::anotherIdentityIsRefused()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    // The same files read as another user, or on another machine.
    PeltoUtil::setSidSuffix(QStringLiteral("someone else"));
    // Null, not merely empty, is the sign that there is no saved password.
    QVERIFY(readPasswordCache().isNull());
    QVERIFY(noFiles());
}

void TestPasswordCache::damagedCacheIsDeleted_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("damage");   // 0 flip a byte, 1 cut in half, 2 empty, 3 replace with noise
    // Each file is damaged in four ways while the other stays intact, which gives eight rows;
    // damage to either one must condemn the pair.
    for (const char *name : {"pcc.pel", "pcd.pel"}) {
        QTest::addRow("%s flipped", name) << QByteArray(name) << 0;
        QTest::addRow("%s cut", name) << QByteArray(name) << 1;
        QTest::addRow("%s empty", name) << QByteArray(name) << 2;
        QTest::addRow("%s noise", name) << QByteArray(name) << 3;
    }
}

void TestPasswordCache::damagedCacheIsDeleted()
{
    QFETCH(QByteArray, file);
    QFETCH(int, damage);
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    QFile f(path(file.constData()));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    switch (damage) {
    // Changes the lowest bit of the middle byte, byte 50 of 100, so the length stays the same.
    case 0: bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01); break;
    case 1: bytes.truncate(bytes.size() / 2); break;
    case 2: bytes.clear(); break;
    // The noise has the original length, so a check of the size alone would not notice it.
    default: bytes = QByteArray(bytes.size(), '\x5a'); break;
    }
    // Truncating also moves the position back from the end, where readAll left it, so the write
    // starts at 0. Without it, shorter contents would leave old bytes behind.
    f.resize(0);
    f.write(bytes);
    // Closing flushes the damaged bytes before the cache is read by name.
    f.close();

    QVERIFY(readPasswordCache().isNull());
    QVERIFY(noFiles());
}

void TestPasswordCache::oneFileAloneIsLeftAlone()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    QVERIFY(QFile::remove(path("pcd.pel")));
    // Half a pair gives no password but is not treated as damage: the remaining file is kept,
    // unlike in damagedCacheIsDeleted.
    QVERIFY(readPasswordCache().isNull());
    QVERIFY(QFile::exists(path("pcc.pel")));
}

void TestPasswordCache::removeWithoutSession()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    removePasswordCache();
    QVERIFY(noFiles());
    // No session was current: the account is not touched.
    QCOMPARE(fake.saves, 1);
    QCOMPARE(fake.storedTimeout(), qint64(PeltoPasswordCacheFiles::savedMarker));
}

void TestPasswordCache::removeWithSavedMarker()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    // With a current session, removal also has to move the account off the marker, or it would go
    // on claiming a saved password that no longer exists.
    PeltoPasswordCacheFiles::setCurrentSession(&fake);
    // The session's copy no longer shows the marker, so only the sealed account value can reveal
    // it.
    fake.timeoutCache = 0;   // read back from the account first
    removePasswordCache();
    QVERIFY(noFiles());
    QCOMPARE(fake.timeoutCache, PeltoPasswordCacheFiles::defaultSessionTimeout);
    QCOMPARE(fake.storedTimeout(), qint64(PeltoPasswordCacheFiles::defaultSessionTimeout));
}

void TestPasswordCache::savedMarkerAgainKeepsFiles()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    // Setting the marker when it is already set is no change, so the files must survive.
    QCOMPARE(PeltoPasswordCacheFiles::setSessionTimeout(fake, PeltoPasswordCacheFiles::savedMarker), 1);
    QVERIFY(bothFiles());
    QCOMPARE(fake.storedTimeout(), qint64(PeltoPasswordCacheFiles::savedMarker));
}

void TestPasswordCache::leavingTheMarkerDeletesFiles()
{
    QCOMPARE(PeltoPasswordCacheFiles::save(fake, password), 1);
    // Any ordinary timeout ends the saved-password state: 600 replaces the marker in the session's
    // copy and in the account, and the files go with it.
    QCOMPARE(PeltoPasswordCacheFiles::setSessionTimeout(fake, 600), 1);
    QVERIFY(noFiles());
    QCOMPARE(fake.timeoutCache, 600);
    QCOMPARE(fake.storedTimeout(), qint64(600));
}

QTEST_GUILESS_MAIN(TestPasswordCache)
#include "tst_passwordcache.moc"
