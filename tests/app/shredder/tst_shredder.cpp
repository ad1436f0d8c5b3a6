// The free-space shredder: speed levels, the background shredder's fill files
// and emptying, and the super shred's margin, progress, clean-up and cancel.
// Fill files are real but small; the free space of the volume is what the
// query seam says, less what the shredder has written, like a real volume.

#include "app/PeltoGlobals.h"
#include "app/PeltoShredder.h"
#include "testlib/DataDirectoryLockHolder.h"
#include "testlib/ShredderTestVolume.h"

#include <QDir>
#include <QMutex>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace ShredderTest;

namespace {

QList<int> percents(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).toInt());
    return out;
}

bool plant(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// Something there, a dangling link included.
bool isThere(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// What the fill-file directory holds besides what removals keep: the kind
// of layout a test plants.
enum Layout { LinkedFolder, LinkedFillFile, OtherFiles, FolderNamedLikeAFillFile };


}  // namespace

class TestShredder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void levelsAndWaits_data();
    void levelsAndWaits();
    void setSpeedMatchesTheStoredSpeed();
    void leftoversAreDeleted();
    void leftoversAreDeletedWithoutAShredder();
    void removalNeverFollowsALink_data();
    void removalNeverFollowsALink();
    void secondInstanceKeepsTheFirstsFillFiles();
    void secondInstanceNeverWritesThroughALinkedFolder();
    void leftoversGoOnceTheOtherInstanceHasEnded();
    void backgroundEmptiesAfterElevenFiles();
    void backgroundNeedsASession();
    void stopEndsTheWaitAtOnce();
    void stopWhenIdle();
    void superShredStopsAtTheMargin_data();
    void superShredStopsAtTheMargin();
    void superShredWithoutRoom_data();
    void superShredWithoutRoom();
    void superShredThatCannotWriteFails();
    void cancelMidway();
    void cancelResumesTheBackgroundShredder();
    void stopEndsASuperShredAndTheNextOneRuns();
    void measuresTheDataDirectorysVolume();
    void startsBeforeTheThreadTakesThemUp();

private:
    std::unique_ptr<PeltoShredder> make(int afSpeed, SimulatedVolume *volume, bool loggedIn = true);

    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<QTemporaryDir> userDir;   // beside the data directory
    QString shredDir;
};

void TestShredder::init()
{
    dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    dataDirectory = dataDir->path();
    shredDir = dataDirectory + QStringLiteral("/sfs");
    userDir = std::make_unique<QTemporaryDir>();
    QVERIFY(userDir->isValid());
}

void TestShredder::cleanup()
{
    dataDir.reset();
    userDir.reset();
}

std::unique_ptr<PeltoShredder> TestShredder::make(int afSpeed, SimulatedVolume *volume, bool loggedIn)
{
    auto shredder = std::make_unique<PeltoShredder>(afSpeed);
    shredder->setFileSize(smallFile);
    shredder->setVolumeQuery(volume->query());
    shredder->setSessionCheck([loggedIn] { return loggedIn; });
    return shredder;
}

void TestShredder::levelsAndWaits_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("slow") << 0 << 1 << 16000;
    QTest::newRow("medium, a new account") << 3 << 4 << 10000;
    QTest::newRow("fast") << 6 << 7 << 4000;
    QTest::newRow("top") << 8 << 9 << 0;
    QTest::newRow("beyond the top waits no less than 0") << 20 << 9 << 0;
    QTest::newRow("below the bottom") << -5 << 0 << 18000;
}

void TestShredder::levelsAndWaits()
{
    QFETCH(int, speed);
    QFETCH(int, level);
    QFETCH(int, waitMs);
    QCOMPARE(PeltoShredder::levelForSpeed(speed), level);
    QCOMPARE(PeltoShredder::backgroundWaitMs(level), waitMs);
}

void TestShredder::setSpeedMatchesTheStoredSpeed()
{
    SimulatedVolume volume;
    auto shredder = make(3, &volume);
    const int atLogin = shredder->level();
    shredder->setSpeed(3);
    QCOMPARE(shredder->level(), atLogin);
    shredder->setSpeed(6);
    QCOMPARE(shredder->level(), 7);
}

void TestShredder::leftoversAreDeleted()
{
    QVERIFY(QDir().mkdir(shredDir));
    for (const char *name : {"aftemp0", "aftemp7", "aftemp12"})
        QVERIFY(plant(shredDir + QLatin1Char('/') + QLatin1String(name), "left over"));
    SimulatedVolume volume;
    auto shredder = make(3, &volume);
    QCOMPARE(shredder->directory(), shredDir);
    QVERIFY(QFileInfo(shredDir).isDir());
    QVERIFY(QDir(shredDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    shredder.reset();
    QVERIFY(!QFileInfo::exists(shredDir));
}

// What start-up uses for the fill files a killed process left: the
// directory goes, nothing beside it.
void TestShredder::leftoversAreDeletedWithoutAShredder()
{
    QCOMPARE(PeltoShredder::shredDirectory(), shredDir);
    QVERIFY(QDir().mkdir(shredDir));
    for (const QString &path : {shredDir + "/aftemp0", shredDir + "/aftemp3", dataDirectory + "/pelto_db.sqlite"}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left over");
    }
    PeltoShredder::removeShredFiles(PeltoShredder::shredDirectory());
    QVERIFY(!QFileInfo::exists(shredDir));
    QVERIFY(QFileInfo::exists(dataDirectory + "/pelto_db.sqlite"));

    // Without a data directory there is nothing to remove.
    const QString saved = dataDirectory;
    dataDirectory.clear();
    QCOMPARE(PeltoShredder::shredDirectory(), QString());
    PeltoShredder::removeShredFiles(PeltoShredder::shredDirectory());
    dataDirectory = saved;
    QVERIFY(QFileInfo::exists(dataDirectory + "/pelto_db.sqlite"));
}

// Only fill files go, and a link is removed as a link: what it points to
// (a user's folder or file) stays, whether start-up removes the leftovers
// or the shredder made at login does.
void TestShredder::removalNeverFollowsALink_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("byShredder");
    const QList<QPair<const char *, Layout>> layouts = {
        {"linked folder", LinkedFolder},
        {"linked fill file", LinkedFillFile},
        {"files of other names", OtherFiles},
        {"folder named like a fill file", FolderNamedLikeAFillFile}};
    for (const auto &layout : layouts) {
        QTest::addRow("%s, at start-up", layout.first) << int(layout.second) << false;
        QTest::addRow("%s, at login", layout.first) << int(layout.second) << true;
    }
}

void TestShredder::removalNeverFollowsALink()
{
    QFETCH(int, layout);
    QFETCH(bool, byShredder);
    const QString user = userDir->path();
    // The user's own files, some named like fill files.
    QVERIFY(plant(user + "/thesis.odt", "the user's thesis"));
    QVERIFY(plant(user + "/aftemp0", "the user's file"));
    QStringList kept;   // in the fill-file directory, besides fill files
    if (layout == LinkedFolder) {
        QVERIFY(QFile::link(user, shredDir));
    } else {
        QVERIFY(QDir().mkdir(shredDir));
        QVERIFY(plant(shredDir + "/aftemp0", "left over"));
        if (layout == LinkedFillFile)
            QVERIFY(QFile::link(user + "/thesis.odt", shredDir + "/aftemp3"));
        if (layout == OtherFiles) {
            kept << ".hidden" << "notes.txt" << "aftemp" << "aftempx1";
            for (const QString &name : qAsConst(kept))
                QVERIFY(plant(shredDir + "/" + name, "kept"));
        }
        if (layout == FolderNamedLikeAFillFile) {
            QVERIFY(QDir().mkdir(shredDir + "/aftemp5"));
            QVERIFY(plant(shredDir + "/aftemp5/photo.jpg", "kept"));
            kept << "aftemp5";
        }
    }

    if (byShredder) {
        SimulatedVolume volume;
        auto shredder = make(3, &volume);
        // A real directory of its own, never the link's target.
        QVERIFY(QFileInfo(shredDir).isDir());
        QVERIFY(!isLink(shredDir));
        shredder.reset();
    } else {
        PeltoShredder::removeShredFiles(PeltoShredder::shredDirectory());
    }

    QCOMPARE(contentOf(user + "/thesis.odt"), QByteArray("the user's thesis"));
    QCOMPARE(contentOf(user + "/aftemp0"), QByteArray("the user's file"));
    QVERIFY(!isLink(shredDir));
    if (kept.isEmpty()) {
        QVERIFY(!isThere(shredDir));
    } else {
        QStringList names = QDir(shredDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        kept.sort();
        QCOMPARE(names, kept);
        if (layout == FolderNamedLikeAFillFile)
            QCOMPARE(contentOf(shredDir + "/aftemp5/photo.jpg"), QByteArray("kept"));
    }
}

// Another desktop session of the user runs the program on the same data
// directory and holds its lock, while its shredder writes: the shredder of
// this instance neither removes nor writes over its fill files, at login,
// at its own emptying or at its end.
void TestShredder::secondInstanceKeepsTheFirstsFillFiles()
{
    DataDirectoryLockHolder first;
    QVERIFY(first.holds());
    QVERIFY(QDir().mkdir(shredDir));
    QStringList firsts;
    for (int i = 0; i < 4; ++i) {
        firsts << QStringLiteral("aftemp%1").arg(i);
        QVERIFY(plant(shredDir + "/" + firsts.last(), "the first instance's"));
    }

    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 1000 * quint64(smallFile);
    auto shredder = make(8, &volume);   // no pause between files
    QStringList names = QDir(shredDir).entryList(QDir::Files);
    names.sort();
    QCOMPARE(names, firsts);

    shredder->start();
    // Well past eleven files: it has emptied its share at least once.
    QTRY_VERIFY(volume.queries >= 30);
    shredder->stop(false);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
    for (const QString &name : qAsConst(firsts))
        QCOMPARE(contentOf(shredDir + "/" + name), QByteArray("the first instance's"));
    // It did write, under other names: up to aftemp10 beside the first's
    // four before its first emptying.
    const quint64 firstsBytes = 4 * quint64(qstrlen("the first instance's"));
    QVERIFY(volume.mostWritten >= firstsBytes + 6 * quint64(smallFile));

    shredder.reset();
    names = QDir(shredDir).entryList(QDir::Files);
    names.sort();
    QCOMPARE(names, firsts);
    for (const QString &name : qAsConst(firsts))
        QCOMPARE(contentOf(shredDir + "/" + name), QByteArray("the first instance's"));
}

// Without the lock there is no removal of a link in place of the directory
// either; the shredder then writes nothing, and never into the link's target.
void TestShredder::secondInstanceNeverWritesThroughALinkedFolder()
{
    DataDirectoryLockHolder first;
    QVERIFY(first.holds());
    const QString user = userDir->path();
    QVERIFY(plant(user + "/thesis.odt", "the user's thesis"));
    QVERIFY(QFile::link(user, shredDir));

    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 100 * quint64(smallFile);
    auto shredder = make(8, &volume);
    shredder->start();
    QTRY_VERIFY(volume.queries >= 5);
    shredder->stop(false);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
    shredder.reset();

    QCOMPARE(QDir(user).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"thesis.odt"});
    QCOMPARE(contentOf(user + "/thesis.odt"), QByteArray("the user's thesis"));
    QVERIFY(isLink(shredDir));
}

// The lock goes with the process that held it: the next login's shredder
// takes it and removes what the other left.
void TestShredder::leftoversGoOnceTheOtherInstanceHasEnded()
{
    DataDirectoryLockHolder first;
    QVERIFY(first.holds());
    QVERIFY(QDir().mkdir(shredDir));
    QVERIFY(plant(shredDir + "/aftemp0", "left over"));
    SimulatedVolume volume;
    auto second = make(3, &volume);
    QVERIFY(QFileInfo::exists(shredDir + "/aftemp0"));
    second.reset();
    QVERIFY(QFileInfo::exists(shredDir + "/aftemp0"));

    first.end();
    auto next = make(3, &volume);
    QVERIFY(QFileInfo(shredDir).isDir());
    QVERIFY(QDir(shredDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

void TestShredder::backgroundEmptiesAfterElevenFiles()
{
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 1000 * quint64(smallFile);
    auto shredder = make(8, &volume);   // no pause between files
    shredder->start();
    // One query per fill file: well past eleven files.
    QTRY_VERIFY(volume.queries >= 30);
    QCOMPARE(shredder->stop(false), false);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));

    QVERIFY(volume.mostWritten <= 11 * quint64(smallFile));
    const int count = shredder->fileCount();
    QVERIFY(count <= 11);
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected << QStringLiteral("aftemp%1").arg(i);
    QStringList names = QDir(shredDir).entryList(QDir::Files);
    names.sort();
    expected.sort();
    QCOMPARE(names, expected);
    // Whole files, but for the one the stop cut short.
    for (int i = 0; i + 1 < count; ++i)
        QCOMPARE(QFileInfo(shredDir + QStringLiteral("/aftemp%1").arg(i)).size(), qint64(smallFile));
}

void TestShredder::backgroundNeedsASession()
{
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 100 * quint64(smallFile);
    std::atomic<bool> asked{false};
    auto shredder = make(8, &volume);
    shredder->setSessionCheck([&asked] {
        asked = true;
        return false;
    });
    shredder->start();
    QTRY_VERIFY(asked);
    QCOMPARE(shredder->state(), int(PeltoShredder::Idle));
    QVERIFY(QDir(shredDir).entryList(QDir::Files).isEmpty());
}

void TestShredder::stopEndsTheWaitAtOnce()
{
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 100 * quint64(smallFile);
    auto shredder = make(-1, &volume);   // 18 s between files
    shredder->start();
    QTRY_COMPARE(shredder->fileCount(), 1);
    QCOMPARE(shredder->state(), int(PeltoShredder::Background));
    QElapsedTimer timer;
    timer.start();
    shredder->stop(false);
    QTRY_COMPARE_WITH_TIMEOUT(shredder->state(), int(PeltoShredder::Idle), 5000);
    QVERIFY(timer.elapsed() < 5000);
    // The file of the run stays until the next emptying.
    QVERIFY(QFileInfo::exists(shredDir + QStringLiteral("/aftemp0")));
}

void TestShredder::stopWhenIdle()
{
    SimulatedVolume volume;
    auto shredder = make(3, &volume);
    QSignalSpy done(shredder.get(), &PeltoShredder::superShredderDone);
    QCOMPARE(shredder->stop(true), false);
    // Not marked to resume: a super shred afterwards leaves it idle.
    volume.fails = true;
    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 1);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
    QCOMPARE(volume.queries.load(), 1);
}

void TestShredder::superShredStopsAtTheMargin_data()
{
    QTest::addColumn<int>("quarterFiles");   // room above the margin, in quarters of a fill file
    QTest::addColumn<QList<int>>("progress");
    QTest::newRow("ten files") << 40 << QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    QTest::newRow("two and a half files") << 10 << QList<int>{40, 80, 100};
    QTest::newRow("a quarter file") << 1 << QList<int>{100};
}

void TestShredder::superShredStopsAtTheMargin()
{
    QFETCH(int, quarterFiles);
    QFETCH(QList<int>, progress);
    const quint64 room = quint64(quarterFiles) * smallFile / 4;
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + room;
    auto shredder = make(3, &volume);
    QSignalSpy progressSpy(shredder.get(), &PeltoShredder::superShredderProgress);
    QSignalSpy done(shredder.get(), &PeltoShredder::superShredderDone);
    // What lies on disk at each report, the last file included.
    const QString dir = shredDir;
    connect(shredder.get(), &PeltoShredder::superShredderProgress, shredder.get(),
            [&volume, dir](int) { volume.note(dir); }, Qt::DirectConnection);

    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(percents(progressSpy), progress);
    // Everything above the margin was written, nothing of the margin.
    QCOMPARE(volume.mostWritten.load(), room);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
    QVERIFY(QFileInfo(shredDir).isDir());
    QVERIFY(QDir(shredDir).entryList(QDir::Files).isEmpty());
    QCOMPARE(shredder->fileCount(), 0);
}

void TestShredder::superShredWithoutRoom_data()
{
    QTest::addColumn<bool>("queryFails");
    QTest::addColumn<quint64>("free");
    QTest::newRow("query fails") << true << quint64(1);
    QTest::newRow("nothing free") << false << quint64(0);
    QTest::newRow("only the margin free") << false << PeltoShredder::safetyMargin(volumeSize);
}

void TestShredder::superShredWithoutRoom()
{
    QFETCH(bool, queryFails);
    QFETCH(quint64, free);
    SimulatedVolume volume;
    volume.fails = queryFails;
    volume.free = free;
    auto shredder = make(3, &volume);
    QSignalSpy progressSpy(shredder.get(), &PeltoShredder::superShredderProgress);
    QSignalSpy done(shredder.get(), &PeltoShredder::superShredderDone);
    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QVERIFY(progressSpy.isEmpty());
    QCOMPARE(volume.mostWritten.load(), quint64(0));
}

void TestShredder::superShredThatCannotWriteFails()
{
    // A plain file where the directory should be: no fill file can be made.
    QFile blocker(shredDir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 10 * quint64(smallFile);
    auto shredder = make(3, &volume);
    QSignalSpy done(shredder.get(), &PeltoShredder::superShredderDone);
    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), false);
}

void TestShredder::cancelMidway()
{
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 1000 * quint64(smallFile);
    auto shredder = make(3, &volume);
    PeltoShredder *raw = shredder.get();
    QSignalSpy done(raw, &PeltoShredder::superShredderDone);
    // Appended on the shredder's thread and read on this one: under a lock,
    // read as a copy.
    QMutex seenLock;
    QList<int> seen;
    // Cancelled from the shredder's own thread at the first progress report.
    connect(raw, &PeltoShredder::superShredderProgress, raw, [raw, &seen, &seenLock](int percent) {
        {
            QMutexLocker lock(&seenLock);
            seen.append(percent);
        }
        if (percent >= 5)
            raw->cancelSuperShred();
    }, Qt::DirectConnection);

    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), false);
    const QList<int> seenNow = [&seen, &seenLock] {
        QMutexLocker lock(&seenLock);
        return seen;
    }();
    QVERIFY(!seenNow.isEmpty());
    QVERIFY(seenNow.last() < 100);
    QVERIFY(volume.mostWritten < 1000 * quint64(smallFile));
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
    QVERIFY(QFileInfo(shredDir).isDir());
    QVERIFY(QDir(shredDir).entryList(QDir::Files).isEmpty());
}

void TestShredder::cancelResumesTheBackgroundShredder()
{
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 1000 * quint64(smallFile);
    auto shredder = make(-1, &volume);   // background: one file, then a long pause
    PeltoShredder *raw = shredder.get();
    shredder->start();
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Background));

    QSignalSpy done(raw, &PeltoShredder::superShredderDone);
    connect(raw, &PeltoShredder::superShredderProgress, raw, [raw](int) { raw->cancelSuperShred(); },
            Qt::DirectConnection);
    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Background));
    shredder->stop(false);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
}

void TestShredder::stopEndsASuperShredAndTheNextOneRuns()
{
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 1000 * quint64(smallFile);
    auto shredder = make(3, &volume);
    PeltoShredder *raw = shredder.get();
    QSignalSpy done(raw, &PeltoShredder::superShredderDone);
    // The session closes while the super shred runs.
    QMetaObject::Connection stopper = connect(raw, &PeltoShredder::superShredderProgress, raw,
                                              [raw](int) { raw->stop(false); }, Qt::DirectConnection);
    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
    disconnect(stopper);

    volume.free = PeltoShredder::safetyMargin(volumeSize) + 2 * quint64(smallFile);
    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 2);
    QCOMPARE(done.at(1).at(0).toBool(), true);
    // Not resumed: no background shredder was running before.
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
}

void TestShredder::measuresTheDataDirectorysVolume()
{
    quint64 available = 0, total = 0;
    QVERIFY(PeltoShredder::volumeBytes(dataDirectory, &available, &total));
    const QStorageInfo storage(dataDirectory);
    QCOMPARE(total, quint64(storage.bytesTotal()));
    // Others may write meanwhile; the same volume agrees to within a little.
    const qint64 difference = qint64(available) - storage.bytesAvailable();
    QVERIFY2(qAbs(difference) < (qint64(64) << 20), qPrintable(QString::number(difference)));
}

// Calls that come faster than the shredder's thread: a stop right after a
// start leaves the shredder idle, and a super shred right after a doubled
// start still runs and ends.
void TestShredder::startsBeforeTheThreadTakesThemUp()
{
    SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(volumeSize) + 4 * quint64(smallFile);
    auto shredder = make(8, &volume);
    shredder->start();
    shredder->stop(false);
    QTest::qWait(50);
    QCOMPARE(shredder->state(), int(PeltoShredder::Idle));

    QSignalSpy done(shredder.get(), &PeltoShredder::superShredderDone);
    shredder->start();
    shredder->start();
    shredder->startSuperShred();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first().first().toBool(), true);
    // Resumed once, then stopped for good.
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Background));
    shredder->stop(false);
    QTRY_COMPARE(shredder->state(), int(PeltoShredder::Idle));
}

QTEST_GUILESS_MAIN(TestShredder)
#include "tst_shredder.moc"
