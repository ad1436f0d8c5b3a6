// The Qt side of the core boundary: conversions with their null and empty rules,
// release flags, the session handle holder, and the wrappers with and without a
// logged-in core session.
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "app/PeltoCoreBridge.h"

// Checks the bridge in two layers: first the conversions between Qt and CoreFoundation values,
// then the wrappers that work on the active session handle. QtTest runs the private slots in the
// order they are declared, and that order matters because the active handle is held outside this
// object. sessionHandleHolder expects it to be 0 on entry and leaves it at 0, which
// wrappersWithoutSession relies on. wrappersInSession comes last: it opens a session with
// openLocalSession, makes it active, and at the end clears and logs it out.
class TestCoreBridge : public QObject
{
    Q_OBJECT

private:
    // Stays 0 until wrappersInSession runs; 0 also stands for "no session" in the handle holder.
    quint32 session = 0;

    // Registers an account in the core alone (no server needed for a new
    // account's keys) and opens a session for it.
    quint32 openLocalSession()
    {
        // One random key serves both the registration and the login further down.
        const QString dbKey = coreRandomKeyText();
        PeltoRegistrationHandle reg = 0;
        CFStringRef sid = cfStringFromString("S-bridge"), key = cfStringFromString(dbKey);
        if (peltoInitRegistrationWithPasshash(&reg, sid, key, 0) != 1)
            return 0;
        CFStringRef uid = cfStringFromString("bridgeuser"), pw = cfStringFromString("bridge password"),
                    platform = cfStringFromString("Linux"), name = cfStringFromString("test");
        peltoUpdateRegistration(reg, uid, pw, platform, name);
        int32_t st = 0;
        PeltoRegReceipt *r = peltoCommitRegistration(reg, &st);
        peltoCloseRegistration(&reg);
        quint32 h = 0;
        if (r) {
            // The login takes a saved context, which is filled from the receipt's fields; both are
            // freed only after the login has returned.
            PeltoSavedCtx *ctx = nullptr;
            initSavedCtxDisk(&ctx, r->userName, r->appID, r->wsSeed, r->privateKey, r->ePrivateKey,
                             r->userSigningKey, r->lastAPID);
            CFNumberRef option = cfNumberFromLong(260);
            h = initSessionWithSavedCtxAndPasshash(ctx, option, sid, pw, key, &st);
            CFRelease(option);
            freeSavedCtx(&ctx);
            freePeltoRegReceipt(&r);
        }
        // Each of these strings came from cfStringFromString with one reference that belongs to
        // the caller.
        for (CFTypeRef v : {CFTypeRef(sid), CFTypeRef(key), CFTypeRef(uid), CFTypeRef(pw), CFTypeRef(platform),
                            CFTypeRef(name)})
            CFRelease(v);
        // st holds the login's status if there was a receipt, otherwise the commit's. Without a
        // receipt h is still 0, so callers need to test only for 0.
        return st == 1 ? h : 0;
    }

private slots:
    void stringRoundTrip_data()
    {
        // The rows cover UTF-8 sequences of one to four bytes; the emoji also needs two QChars.
        // Empty text has no row because it converts to nullptr, which the test would reject.
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QString("hello");
        QTest::newRow("latin") << QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich");
        QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x98\x80 ok");
        QTest::newRow("cjk") << QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd");
        QTest::newRow("one char") << QString("x");
    }

    void stringRoundTrip()
    {
        QFETCH(QString, text);
        CFStringRef s = cfStringFromString(text);
        QVERIFY(s);
        // The release flag gives up the only reference, so s must not be used after this line.
        QCOMPARE(stringFromCFString(s, true), text);
    }

    void nullAndEmptyRules()
    {
        // Null and empty text both become nullptr, so the difference between them is lost on the
        // way into the core.
        QVERIFY(cfStringFromString(QString()) == nullptr);
        QVERIFY(cfStringFromString(QString("")) == nullptr);
        QVERIFY(stringFromCFString(nullptr, true).isNull());

        // An empty CF string (its representation is the byte-order mark alone) is the empty, not null, text.
        CFStringRef empty = CFStringCreateWithBytes(kCFAllocatorDefault, nullptr, 0, kCFStringEncodingUTF8, 0);
        QVERIFY(empty);
        const QString e = stringFromCFString(empty, true);
        QVERIFY(e.isEmpty());
        // isEmpty() is also true for a null QString; only this check tells the two apart.
        QVERIFY(!e.isNull());

        QVERIFY(cfDataFromByteArray(QByteArray()) == nullptr);
        // QByteArray treats null and empty as equal, so this fixes only that the result has no
        // bytes.
        QCOMPARE(byteArrayFromCFData(nullptr, true), QByteArray());
        // The explicit length keeps both zero bytes; without it the array would end after "a".
        const QByteArray raw("a\0b\0", 4);
        QCOMPARE(byteArrayFromCFData(cfDataFromByteArray(raw), true), raw);

        QCOMPARE(cfNumberToInt(nullptr, true), 0);
        QCOMPARE(cfNumberToLong(nullptr, true), qint64(0));
        QCOMPARE(cfNumberToInt(cfNumberFromInt(-42), true), -42);
        // 5000000000 does not fit in 32 bits, so a detour through int anywhere would change it.
        QCOMPARE(cfNumberToLong(cfNumberFromLong(5000000000LL), true), qint64(5000000000LL));
        QCOMPARE(cfNumberToLong(cfNumberFromInt(7), true), qint64(7));
    }

    void releaseFlag()
    {
        CFStringRef s = cfStringFromString("kept");
        QCOMPARE(stringFromCFString(s, false), QString("kept"));
        QCOMPARE(CFGetRetainCount(s), CFIndex(1));
        // The extra reference keeps s alive so that the release can be observed: the count goes
        // from 1 to 2 and back to 1.
        CFRetain(s);
        stringFromCFString(s, true);
        QCOMPARE(CFGetRetainCount(s), CFIndex(1));
        CFRelease(s);

        CFDataRef d = cfDataFromByteArray("xyz");
        byteArrayFromCFData(d, false);
        QCOMPARE(CFGetRetainCount(d), CFIndex(1));
        CFRelease(d);
    }

    void stringLists()
    {
        QVERIFY(cfArrayFromStringList(QStringList()) == nullptr);
        CFMutableArrayRef a = cfArrayFromStringList({"a", "", "b"});
        QVERIFY(a);
        // The empty entry has no CF string and is dropped, so three entries become two and later
        // ones move up.
        QCOMPARE(CFArrayGetCount(a), CFIndex(2));
        QCOMPARE(stringListFromCFArray(a, false), QStringList({"a", "b"}));
        releaseCFArrayAndValues(a);

        // Not an array: an empty list, and the value is left alone even with the release flag.
        CFStringRef s = cfStringFromString("not an array");
        QVERIFY(stringListFromCFArray(s, true).isEmpty());
        QCOMPARE(CFGetRetainCount(s), CFIndex(1));
        CFRelease(s);
        QVERIFY(stringListFromCFArray(nullptr, true).isEmpty());

        // A core-made array owns its strings; reading with release frees it.
        CFMutableArrayRef owned = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
        CFStringRef x = cfStringFromString("x");
        // Appending retains x, so its count is 2: one for the array, one for this test. Freeing
        // the array takes back the first.
        CFArrayAppendValue(owned, x);
        QCOMPARE(stringListFromCFArray(owned, true), QStringList({"x"}));
        QCOMPARE(CFGetRetainCount(x), CFIndex(1));
        CFRelease(x);
    }

    void conversionsInManyThreads()
    {
        CFStringRef shared = cfStringFromString(QString::fromUtf8("gemeinsam \xe2\x9c\x93"));
        // The workers report through a flag because a failing QVERIFY would return only from the
        // lambda, not from the test.
        std::atomic<bool> allOk{true};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([shared, &allOk] {
                for (int k = 0; k < 2000; ++k) {
                    // Taken in advance for the releasing call below. After 8 x 2000 balanced pairs
                    // the count must be 1 again.
                    CFRetain(shared);
                    if (stringFromCFString(shared, true) != QString::fromUtf8("gemeinsam \xe2\x9c\x93") ||
                        cfNumberToLong(cfNumberFromLong(k), true) != k)
                        allOk = false;
                }
            });
        }
        // The threads use allOk by reference and shared by pointer, so they must all end before
        // either is checked or released.
        for (auto &t : threads)
            t.join();
        QVERIFY(allOk);
        QCOMPARE(CFGetRetainCount(shared), CFIndex(1));
        CFRelease(shared);
    }

    void sessionHandleHolder()
    {
        QCOMPARE(activeSessionHandle(), 0u);
        QCOMPARE(setActiveSessionHandle(0), 0);
        // The setter's result depends on both handles: from 0 to 5 it is 0, from 5 to 7 it is the
        // logout's status, and from 7 to 0 it is the old handle.
        QCOMPARE(setActiveSessionHandle(5), 0);
        QCOMPARE(activeSessionHandle(), 5u);
        // Both non-zero: the held session is logged out (the core knows no session 5).
        QCOMPARE(setActiveSessionHandle(7), qint32(PELTO_ERR_NO_SESSION));
        // The new handle is taken although logging out the old one failed.
        QCOMPARE(activeSessionHandle(), 7u);
        QCOMPARE(setActiveSessionHandle(0), 7); // clearing does not log out
        QCOMPARE(activeSessionHandle(), 0u);
    }

    void wrappersWithoutSession()
    {
        int status = 0;
        QVERIFY(coreEncryptBytes("x", &status).isEmpty());
        QCOMPARE(status, int(PELTO_ERR_NO_SESSION));
        QVERIFY(messageCheckRequest(&status).isEmpty());
        QCOMPARE(status, int(PELTO_ERR_NO_SESSION));
        // The return value and the status are separate codes: here -2 is returned while the status
        // is -1.
        QCOMPARE(keyUploadResult(QByteArray(), &status), -2);
        QCOMPARE(status, -1);
        QVERIFY(suspendDeviceRequest(QString(), &status).isNull());
        QCOMPARE(status, -2);
        QVERIFY(selfQueryRequest(&status).isEmpty());
        QCOMPARE(status, int(PELTO_ERR_NO_SESSION));
    }

    void keyFileAndDatabaseKey()
    {
        const QString k1 = coreRandomKeyText(), k2 = coreRandomKeyText();
        // 64 hex digits stand for 32 bytes.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(k1).hasMatch());
        QVERIFY(k1 != k2);
        const QByteArray cipher = coreEncodePlainText(k1.toUtf8(), "derived");
        QCOMPARE(coreDecodeCipherText(cipher, "derived"), k1.toUtf8());
        QVERIFY(coreDecodeCipherText(cipher, "wrong").isEmpty());
        QByteArray damaged = cipher;
        // A single flipped bit must give an empty result, the same as a wrong passphrase, and not
        // altered text.
        damaged[5] = damaged[5] ^ 1;
        QVERIFY(coreDecodeCipherText(damaged, "derived").isEmpty());

        int status = 0;
        const QString key = coreDatabaseKey(&status, "pass word", "S-1");
        QCOMPARE(status, 1);
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(key).hasMatch());
        // The same password and sid must give the same key again, or data encrypted under the
        // first key could no longer be read.
        QCOMPARE(coreDatabaseKey(&status, "pass word", "S-1"), key);
        QVERIFY(coreDatabaseKey(&status, QString(), "S-1").isNull());
        // The previous call left status at 1, so this shows that the failure overwrote it; the
        // exact code is left open.
        QVERIFY(status != 1);
    }

    void wrappersInSession()
    {
        session = openLocalSession();
        QVERIFY(session != 0);
        // The holder is 0 at this point, so no other session is logged out here.
        setActiveSessionHandle(session);
        int status = 0;

        const QByteArray sealed = coreEncryptString(QString::fromUtf8("Zo\xc3\xab"), &status);
        QCOMPARE(status, 1);
        QCOMPARE(coreDecryptString(sealed, &status), QString::fromUtf8("Zo\xc3\xab"));
        const QByteArray timeout = coreEncryptNumber(-1000000, &status);
        QCOMPARE(coreDecryptNumber(timeout, 3600, &status), qint64(-1000000));
        // 3600 is the fallback for an empty ciphertext and counts as success; a stored value, even
        // a negative one, takes precedence.
        QCOMPARE(coreDecryptNumber(QByteArray(), 3600, &status), qint64(3600));
        QCOMPARE(status, 1);
        const QByteArray empty = coreEncryptBytes(QByteArray(), &status);
        // Empty input still gives a ciphertext, so an empty result from coreEncryptBytes can mean
        // failure.
        QVERIFY(!empty.isEmpty());
        QCOMPARE(coreDecryptBytes(empty, &status), QByteArray());
        QCOMPARE(status, 1);
        QVERIFY(coreDecryptString("garbage that is long enough to be a ciphertext", &status).isNull());
        QCOMPARE(status, int(PELTO_ERR_DECRYPT));

        const QString id = obscureMsgId(&status);
        QCOMPARE(status, 1);
        QVERIFY(QRegularExpression("^[a-z][0-9a-f]+$").match(id).hasMatch());
        QVERIFY(id != obscureMsgId(&status));

        QCOMPARE(closeDecodeCtx("missing"), qint32(PELTO_ERR_NO_DECODE_CTX));
        QCOMPARE(decodeCtxAttachmentCount("missing", &status), 0);
        // A count of 0 alone does not show that the context is missing; the status does.
        QCOMPARE(status, int(PELTO_ERR_NO_DECODE_CTX));
        QVERIFY(decodeCtxAttachment("missing", 0, &status).isEmpty());
        QVERIFY(decodeCtxAudioBody("missing", &status).isEmpty());

        QVERIFY(!messageCheckRequest(&status).isEmpty());
        // The empty sid is left out. The list sits as JSON text inside a JSON string, so the
        // quotes searched for carry backslashes.
        QVERIFY(ackDownloadRequestWithStatus({"s1", "", "s2"}, &status).contains("\"sids\\\":[\\\"s1\\\",\\\"s2\\\"]"));
        QCOMPARE(status, 1);
        QVERIFY(!selfQueryRequest(&status).isEmpty());
        QVERIFY(!syncStatusRequest(true, &status).isEmpty());
        // The code in the answer is both returned and stored in status, so 0 is a normal result
        // here, while the request builders report success as 1.
        QCOMPARE(syncStatusResult("{\"code\":12}", &status), 12);
        QCOMPARE(status, 12);
        QVERIFY(!suspendDeviceRequest("a0123", &status).isEmpty());
        QCOMPARE(suspendDeviceResult("{\"code\":0}", &status), 0);
        QVERIFY(!idConnectRequest("me@example.org", 1, 0, &status).isEmpty());
        // The second argument is checked: 1 is accepted above, while 3 gives a null request and
        // status -2.
        QVERIFY(idConnectRequest("me@example.org", 3, 0, &status).isNull());
        QCOMPARE(status, -2);
        QCOMPARE(idConnectResult("{\"code\":6}", &status), 6);
        QCOMPARE(keyUploadResult("{\"code\":0,\"count\":20}", &status), 0);

        // Clearing the holder only hands back the old handle, so the session still has to be
        // logged out by passing that handle explicitly.
        QCOMPARE(setActiveSessionHandle(0), qint32(session));
        QCOMPARE(logoutActiveSession(session), 1);
    }
};

QTEST_GUILESS_MAIN(TestCoreBridge)
#include "tst_corebridge.moc"
