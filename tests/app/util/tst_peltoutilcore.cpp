// The database key and the local encryption wrappers, over the real core
// library: without a session and with a session opened from a fresh local
// registration.

#include "app/PeltoCoreBridge.h"
#include "testlib/CoreTestSession.h"
#include "app/PeltoUtil.h"

#include <QRegularExpression>
#include <QtTest>

#include <limits>

// Exercises the PeltoUtil wrappers for key derivation, key file encryption and session-bound
// sealing against the real core. One session is opened before the tests and its handle kept in a
// field; a test that seals or opens values first makes that handle active. Qt Test runs the
// private slots in declaration order, which matters here because the last test opens a second
// session and so ends the first. The status out-parameter is 1 on success and is tested with
// peltoIsError on failure.
class TestPeltoUtilCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void databaseKey();
    void databasePath();
    void keyFileCipher();

    void withoutSession();
    void bytesRoundTrip_data();
    void bytesRoundTrip();
    void stringRoundTrip_data();
    void stringRoundTrip();
    void numberRoundTrip_data();
    void numberRoundTrip();
    void emptyInputPassesNull();
    void damagedInput();
    void otherSessionCannotRead();

private:
    quint32 openLocalSession(const QString &userId);
    // Sets 0 before h, so the second call is a change of handle even when h was already the active
    // one.
    void useSession(quint32 h) { setActiveSessionHandle(0); setActiveSessionHandle(h); }

    // The core holds one session at a time: opening another ends this one.
    quint32 session = 0;
};

// Registers an account in the core alone (a new account's keys need no server)
// and opens a session for it.
quint32 TestPeltoUtilCore::openLocalSession(const QString &userId)
{
    int status = 0;
    const quint32 handle = CoreTestSession::openLocal(userId, QStringLiteral("util password"), coreRandomKeyText(),
                                                      PeltoUtil::userSidString(), &status);
    // A handle counts only together with status 1. Any other status becomes 0, the value both
    // callers check for.
    return status == 1 ? handle : 0;
}

void TestPeltoUtilCore::initTestCase()
{
    session = openLocalSession(QStringLiteral("utiluser"));
    // A failure in initTestCase makes Qt Test skip the test functions, so they can take a nonzero
    // handle for granted.
    QVERIFY(session != 0);
}

void TestPeltoUtilCore::cleanupTestCase()
{
    setActiveSessionHandle(0);
}

void TestPeltoUtilCore::databaseKey()
{
    const QString sid = PeltoUtil::userSidString();
    int status = 0;
    const QString key = PeltoUtil::databaseKey(&status, QStringLiteral("secret pw"), sid);
    QCOMPARE(status, 1);
    // 64 hex digits spell out a 32-byte key. The anchors reject a shorter or longer text as well
    // as a prefix such as 0x.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{64}$")).match(key).hasMatch(), qPrintable(key));

    // The same password and user give the same key on every start.
    status = 0;
    QCOMPARE(PeltoUtil::databaseKey(&status, QStringLiteral("secret pw"), PeltoUtil::userSidString()), key);
    QCOMPARE(status, 1);

    // Each of the next three calls changes one input a little: the last password character, a
    // suffix on the user id, then one accented letter. The last one would fail if the password
    // lost its accents on the way to the core.
    QVERIFY(PeltoUtil::databaseKey(&status, QStringLiteral("secret pX"), sid) != key);
    QVERIFY(PeltoUtil::databaseKey(&status, QStringLiteral("secret pw"), sid + QStringLiteral(":console")) != key);
    QVERIFY(PeltoUtil::databaseKey(&status, QString::fromUtf8("sëcret pw"), sid) != key);
}

void TestPeltoUtilCore::databasePath()
{
    const QString sid = PeltoUtil::userSidString();
    int status = 0;
    const QString path = PeltoUtil::databasePath(&status, QStringLiteral("pw"), sid, QStringLiteral("pelto_db"));
    QCOMPARE(status, 1);
    QVERIFY(!path.isEmpty());
    // The form of the path is left open. What counts is that equal inputs lead to the same place
    // again, since otherwise an existing database would not be found on the next start.
    QCOMPARE(PeltoUtil::databasePath(&status, QStringLiteral("pw"), sid, QStringLiteral("pelto_db")), path);
}

void TestPeltoUtilCore::keyFileCipher()
{
    int status = 0;
    // The key is plain hex digits, so toLatin1 loses nothing. The cipher receives it as 64 bytes
    // of text, not as the 32 bytes the digits stand for.
    const QByteArray key = PeltoUtil::databaseKey(&status, QStringLiteral("pw"), PeltoUtil::userSidString()).toLatin1();
    const QByteArray plain = coreRandomKeyText().toLatin1();
    const QByteArray cipher = PeltoUtil::encodePlainText(plain, key);
    QVERIFY(!cipher.isEmpty());
    QVERIFY(!cipher.contains(plain));
    QCOMPARE(PeltoUtil::decodeCipherText(cipher, key), plain);

    // A wrong key or a damaged file gives nothing, never other bytes.
    const QByteArray otherKey = PeltoUtil::databaseKey(&status, QStringLiteral("px"), PeltoUtil::userSidString()).toLatin1();
    QVERIFY(PeltoUtil::decodeCipherText(cipher, otherKey).isEmpty());
    // QByteArray shares its data until one copy is written to, so changing a byte of this copy
    // leaves cipher intact.
    QByteArray damaged = cipher;
    // XOR with 1 flips the lowest bit, so the middle byte is certain to differ. The index is valid
    // because cipher was checked to be non-empty above.
    damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x01);
    QVERIFY(PeltoUtil::decodeCipherText(damaged, key).isEmpty());
    QVERIFY(PeltoUtil::decodeCipherText(QByteArray(), key).isEmpty());
}

void TestPeltoUtilCore::withoutSession()
{
    setActiveSessionHandle(0);
    // Status starts at the success value before each call, so a wrapper that returns early without
    // writing it fails the check. The round-trip tests start from 0 for the opposite reason.
    int status = 1;
    QVERIFY(PeltoUtil::encryptBytes(QByteArrayLiteral("data"), &status).isEmpty());
    QVERIFY(peltoIsError(status));
    status = 1;
    QVERIFY(PeltoUtil::encryptString(QStringLiteral("text"), &status).isEmpty());
    QVERIFY(peltoIsError(status));
    status = 1;
    // isNull is stricter than isEmpty: a failed decryption has to return a null QString, which
    // callers can tell apart from an empty text.
    QVERIFY(PeltoUtil::decryptString(QByteArrayLiteral("xxxx"), &status).isNull());
    QVERIFY(peltoIsError(status));
    status = 1;
    QVERIFY(PeltoUtil::encryptNumber(42, &status).isEmpty());
    QVERIFY(peltoIsError(status));
    status = 1;
    // Without a session the result is 0, not the 7 passed as fallback. The fallback is returned
    // for empty data, as emptyInputPassesNull shows.
    QCOMPARE(PeltoUtil::decryptNumber(QByteArrayLiteral("xxxx"), 7, &status), qint64(0));
    QVERIFY(peltoIsError(status));
}

void TestPeltoUtilCore::bytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    // A single NUL byte would come back empty if the data were handled as a C string anywhere on
    // the way.
    QTest::newRow("one byte") << QByteArray(1, '\0');
    QTest::newRow("text") << QByteArrayLiteral("hello");
    QTest::newRow("binary 64k") << QByteArray(65536, '\xAB');
}

void TestPeltoUtilCore::bytesRoundTrip()
{
    QFETCH(QByteArray, data);
    useSession(session);
    int status = 0;
    const QByteArray sealed = PeltoUtil::encryptBytes(data, &status);
    QCOMPARE(status, 1);
    QVERIFY(!sealed.isEmpty());
    QVERIFY(sealed != data);
    status = 0;
    QCOMPARE(PeltoUtil::decryptBytes(sealed, &status), data);
    QCOMPARE(status, 1);
}

void TestPeltoUtilCore::stringRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("Team Pelto");
    // Mixes characters of two, three and four UTF-8 bytes. The last one lies outside the 16-bit
    // range, so QString stores it as two code units that must stay together.
    QTest::newRow("non-ascii") << QString::fromUtf8("Jörg 名前 \U0001F600");
}

void TestPeltoUtilCore::stringRoundTrip()
{
    QFETCH(QString, text);
    useSession(session);
    int status = 0;
    const QByteArray sealed = PeltoUtil::encryptString(text, &status);
    QCOMPARE(status, 1);
    // Searches for the UTF-8 bytes, because the UTF-16 form held by QString could be missing even
    // if the text were stored in the open.
    QVERIFY(!sealed.contains(text.toUtf8()));
    status = 0;
    QCOMPARE(PeltoUtil::decryptString(sealed, &status), text);
    QCOMPARE(status, 1);
}

void TestPeltoUtilCore::numberRoundTrip_data()
{
    QTest::addColumn<qint64>("value");
    QTest::newRow("0") << qint64(0);
    QTest::newRow("negative") << qint64(-86400);
    // 4102444800 is above 2147483647, so a signed 32-bit step in between would change it. The
    // maximum row below extends the check to the full 63 bits.
    QTest::newRow("past 2038") << qint64(4102444800LL);
    QTest::newRow("max") << std::numeric_limits<qint64>::max();
}

void TestPeltoUtilCore::numberRoundTrip()
{
    QFETCH(qint64, value);
    useSession(session);
    int status = 0;
    const QByteArray sealed = PeltoUtil::encryptNumber(value, &status);
    QCOMPARE(status, 1);
    QVERIFY(!sealed.isEmpty());
    status = 0;
    // The fallback -5 matches no row, so a wrapper that returned it instead of the stored number
    // would fail.
    QCOMPARE(PeltoUtil::decryptNumber(sealed, -5, &status), value);
    QCOMPARE(status, 1);
}

// Empty input reaches the core as a null value; the wrappers report exactly
// what the core reports for it.
void TestPeltoUtilCore::emptyInputPassesNull()
{
    useSession(session);
    int32_t coreStatus = 0;
    // Calls the core directly with a null value to get the reference result, so the test does not
    // fix whether the core accepts null or refuses it.
    CFDataRef direct = activeSessionEncryptBytes(activeSessionHandle(), nullptr, &coreStatus);
    const QByteArray directBytes = byteArrayFromCFData(direct, true);
    // 12345 is a marker: if the wrapper left status untouched, the comparison with the core's
    // status would show it.
    int status = 12345;
    // Sealing draws a fresh nonce, so compare what can be compared.
    const QByteArray sealedEmpty = PeltoUtil::encryptBytes(QByteArray(), &status);
    QCOMPARE(status, int(coreStatus));
    QCOMPARE(sealedEmpty.size(), directBytes.size());
    // Sealed bytes exist only if the core accepts null. In that case they must open again as empty
    // data with status 1.
    if (!sealedEmpty.isEmpty()) {
        int opened = 0;
        QCOMPARE(PeltoUtil::decryptBytes(sealedEmpty, &opened), QByteArray());
        QCOMPARE(opened, 1);
    }

    coreStatus = 0;
    CFDataRef directString = activeSessionEncryptString(activeSessionHandle(), nullptr, &coreStatus);
    const QByteArray directStringBytes = byteArrayFromCFData(directString, true);
    status = 12345;
    QCOMPARE(PeltoUtil::encryptString(QString(), &status).size(), directStringBytes.size());
    QCOMPARE(status, int(coreStatus));

    // Empty data: the core hands the fallback back.
    status = 0;
    // 691200 seconds is passed as the fallback and must come back unchanged, unlike the 0 returned
    // when there is no session.
    QCOMPARE(PeltoUtil::decryptNumber(QByteArray(), 691200, &status), qint64(691200));
}

void TestPeltoUtilCore::damagedInput()
{
    useSession(session);
    int status = 0;
    QByteArray sealed = PeltoUtil::encryptString(QStringLiteral("name"), &status);
    QCOMPARE(status, 1);
    // Flips one bit in the last byte only, so the length and everything before it stay as sealed
    // and the change itself has to be noticed.
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 0x40);
    status = 1;
    QVERIFY(PeltoUtil::decryptString(sealed, &status).isNull());
    QVERIFY(peltoIsError(status));
    status = 1;
    QVERIFY(PeltoUtil::decryptBytes(QByteArrayLiteral("garbage"), &status).isEmpty());
    QVERIFY(peltoIsError(status));
}

// Values sealed under one account do not open under another. Runs last: it
// replaces the test's session.
void TestPeltoUtilCore::otherSessionCannotRead()
{
    // Both values are sealed while the first session still exists, because opening the second
    // account ends it.
    useSession(session);
    int status = 0;
    const QByteArray sealedBytes = PeltoUtil::encryptBytes(QByteArrayLiteral("picture"), &status);
    QCOMPARE(status, 1);
    const QByteArray sealedText = PeltoUtil::encryptString(QStringLiteral("nickname"), &status);
    QCOMPARE(status, 1);

    // Clears the active handle before the next account is opened, so the ended session's handle is
    // not left active.
    setActiveSessionHandle(0);
    const quint32 other = openLocalSession(QStringLiteral("otheruser"));
    QVERIFY(other != 0);
    useSession(other);
    // Back to the success value, so the error has to come from the failed decryption and not from
    // an earlier call.
    status = 1;
    QVERIFY(PeltoUtil::decryptBytes(sealedBytes, &status).isEmpty());
    QVERIFY(peltoIsError(status));
    status = 1;
    QVERIFY(PeltoUtil::decryptString(sealedText, &status).isNull());
    QVERIFY(peltoIsError(status));
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// below, after the class definition.
QTEST_MAIN(TestPeltoUtilCore)
#include "tst_peltoutilcore.moc"
