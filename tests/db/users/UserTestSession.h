#ifndef USERTESTSESSION_H
#define USERTESTSESSION_H

// Set-up shared by the user tests of this folder: a fresh encrypted database
// in its own data directory, a real core session of the test account, and the
// session links of the users counted instead of run.

#include <QColor>
#include <QImage>
#include <QList>
#include <QSignalSpy>
#include <QTest>

#include "db/PeltoUser.h"
#include "db/PeltoUserLinks.h"
#include "testlib/UsersTestEnvironment.h"

// Q_INIT_RESOURCE cannot be used inside a namespace.
inline void initPeltoResources()
{
    Q_INIT_RESOURCE(pelto);
}

namespace UserTestSession {

using PeltoCore::PeltoUser;

const QString selfId = QStringLiteral("tester01");

inline QImage testPicture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    return image;
}

struct Counters
{
    int backupNeeded = 0;
    int backupNow = 0;
    QList<PeltoUser *> announced;
};

// For initTestCase: the database under `folder` and the session of selfId;
// backups and announcements go to the counters.
inline void startUserSession(const QString &folder, Counters *counters)
{
    initPeltoResources();
    UsersTest::setUpDataDirectory(folder);
    const QString key = UsersTest::openFreshDatabase();
    QVERIFY(!key.isEmpty());
    QCOMPARE(UsersTest::openCoreSession(selfId, QStringLiteral("a good password 1"), key), 1);
    QVERIFY(activeSessionHandle() != 0);
    PeltoUserLinks::markBackupNeeded = [counters]() { ++counters->backupNeeded; };
    PeltoUserLinks::startBackup = [counters]() { ++counters->backupNow; };
    PeltoUserLinks::announceToConversations = [counters](PeltoUser *user) { counters->announced.append(user); };
}

// For cleanupTestCase: closing the database announces and empties the cache.
inline void endUserSession()
{
    QSignalSpy deleted(&userCache, &PeltoNotifyList::deletedItem);
    const int cached = userCache.keys().size();
    closeDatabase();
    QCOMPARE(deleted.count(), cached);
    QVERIFY(userCache.keys().isEmpty());
    UsersTest::closeCoreSession();
    PeltoUserLinks::clear();
}

// A core record of one device: each key value is its name, "-" and the tag.
inline PeltoAppStorage *appRecord(const QString &hash, const QByteArray &tag, qint32 verified)
{
    int status = 0;
    PeltoActiveContext *context = activeSessionGetActiveContext(activeSessionHandle(), &status);
    auto data = [&](const char *name) { return cfDataFromByteArray(QByteArray(name) + "-" + tag); };
    CFDataRef sec = data("sec"), pk = data("pk"), pk2 = data("pk2"), sig = data("sig");
    CFDataRef k1 = data("k1"), k2 = data("k2"), k3 = data("k3"), k4 = data("k4");
    CFStringRef hashCF = cfStringFromString(hash);
    PeltoAppStorage *record = nullptr;
    initPeltoApp(&record, context, sec, hashCF, pk, pk2, sig, k1, k2, k4, k3);
    for (CFTypeRef v : {CFTypeRef(sec), CFTypeRef(pk), CFTypeRef(pk2), CFTypeRef(sig), CFTypeRef(k1), CFTypeRef(k2),
                        CFTypeRef(k3), CFTypeRef(k4), CFTypeRef(hashCF)})
        CFRelease(v);
    if (record)
        record->verified = verified;
    return record;
}

// A user made by the core for a plain ID, stored and cached.
inline PeltoUser *newUser(const QString &plainId)
{
    int status = 0;
    PeltoUser *user = PeltoUser::createWithUserName(plainId, &status);
    if (status != 1)
        qWarning("core refused user %s: %d", qPrintable(plainId), status);
    return user;
}

} // namespace UserTestSession

#endif
