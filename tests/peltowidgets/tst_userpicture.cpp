// A user's picture in the rows: read from the encrypted database and decrypted
// once per user object, and a failure is never retried. Runs against a real
// core session and a real encrypted database.

#include "peltowidgets/PeltoDrawing.h"

#include "app/PeltoUtil.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserLinks.h"
#include "testlib/UsersTestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using PeltoCore::PeltoUser;
using namespace UsersTest;

namespace {

// The JPEG step is lossy, so a colour read back later is close to the original and not equal to
// it.
QByteArray sealedJpeg(const QImage &image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    int status = 0;
    return PeltoUtil::encryptBytes(jpeg, &status);
}

// Writes the row with plain SQL and leaves the user object alone, so its image and imageLoaded
// keep their state. This lets a test change the stored picture behind an object that has already
// tried to load one.
void storePictureColumn(PeltoUser *user, const QByteArray &value)
{
    QSqlQuery query = execQuery(QStringLiteral("UPDATE Pelto_User SET userImageSec = ? WHERE _id = ?"),
                                {value, user->id});
    query.finish();
}

} // namespace

class TestUserPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void decryptedOnce();
    void withoutPictureNeverQueriedAgain();
    void failureNeverRetried();

private:
    PeltoUser *storedUser(const QString &plainId);
};

void TestUserPicture::initTestCase()
{
    setUpDataDirectory(QStringLiteral("userpicture"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    QCOMPARE(openCoreSession(QStringLiteral("painter01"), QStringLiteral("a good password 1"), key), 1);
    // The link callbacks are replaced by empty functions, so creating users in these tests starts
    // no backup and announces nobody.
    PeltoUserLinks::markBackupNeeded = []() {};
    PeltoUserLinks::startBackup = []() {};
    PeltoUserLinks::announceToConversations = [](PeltoUser *) {};
}

void TestUserPicture::cleanupTestCase()
{
    closeDatabase();
    closeCoreSession();
    PeltoUserLinks::clear();
}

// A user as the rows see it after a fresh read: the row without its picture.
PeltoUser *TestUserPicture::storedUser(const QString &plainId)
{
    int status = 0;
    PeltoUser *user = PeltoUser::createWithUserName(plainId, &status);
    if (!user)
        return nullptr;
    // The object just created leaves the cache first; otherwise the lookup could hand it back
    // instead of building one from the row. It is deleted only after the lookup, which still reads
    // its hash.
    takeFromCache(userCache, user->userIDHash);
    PeltoUser *fresh = PeltoUser::findByUserIdHash(user->userIDHash);
    delete user;
    return fresh;
}

void TestUserPicture::decryptedOnce()
{
    PeltoUser *user = storedUser(QStringLiteral("pictured1"));
    QVERIFY(user);
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 40));
    storePictureColumn(user, sealedJpeg(photo));
    QVERIFY(!user->image);

    QImage *picture = userPicture(user);
    QVERIFY(picture);
    QCOMPARE(picture->size(), photo.size());
    // The centre pixel was filled with red 200; values from 191 to 209 pass, which leaves room for
    // JPEG rounding.
    QVERIFY(qAbs(qRed(picture->pixel(20, 15)) - 200) < 10);

    // Later calls use the decoded picture, whatever the row holds now.
    storePictureColumn(user, QByteArray("changed"));
    // This compares pointers, not pixels: the second call must return the very same QImage.
    QCOMPARE(userPicture(user), picture);
}

void TestUserPicture::withoutPictureNeverQueriedAgain()
{
    PeltoUser *user = storedUser(QStringLiteral("plainuser2"));
    QVERIFY(user);
    QVERIFY(!userPicture(user));
    // imageLoaded records that the attempt was made, not that it gave a picture: it is true here
    // while userPicture returned null.
    QVERIFY(user->imageLoaded);

    QImage photo(20, 20, QImage::Format_RGB32);
    photo.fill(Qt::green);
    storePictureColumn(user, sealedJpeg(photo));
    // The row now holds a valid picture, so a null result shows that the first, empty answer was
    // kept.
    QVERIFY(!userPicture(user));
}

void TestUserPicture::failureNeverRetried()
{
    PeltoUser *user = storedUser(QStringLiteral("brokenpic3"));
    QVERIFY(user);
    storePictureColumn(user, QByteArray("not a sealed picture"));
    QVERIFY(!userPicture(user));
    QVERIFY(user->imageLoaded);

    QImage photo(20, 20, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    storePictureColumn(user, sealedJpeg(photo));
    // The broken value has been replaced by a good one, so a second attempt at decrypting would
    // succeed and fail this check.
    QVERIFY(!userPicture(user));
}

QTEST_MAIN(TestUserPicture)
#include "tst_userpicture.moc"
