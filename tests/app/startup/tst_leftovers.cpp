// What start-up removes of a killed run, in-process: the shredder's fill
// files and the temporary media and documents, never what a link there
// points to; and only in the instance that holds the data directory's lock,
// with another instance played by a child process.

#include "app/PeltoDataDirectoryLock.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoShredder.h"
#include "app/PeltoStartup.h"
#include "testlib/DataDirectoryLockHolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool plant(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
           && file.write(content) == content.size();
}

// The log line of a start that replaced a link in the lock file's place
// (empty reason) or took no lock for that reason.
void expectLockMessage(const QString &path, const QString &reason)
{
    if (reason.isEmpty())
        QTest::ignoreMessage(QtInfoMsg,
                             qPrintable("Replaced the link " + path + " by the data directory's lock file"));
    else
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("No lock on the data directory, so files an earlier run left there stay: "
                                        + path + " " + reason));
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Something there, a dangling link included.
bool isThere(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// The access mode this process opened path with, from /proc; -1 when it
// has no descriptor of it.
int accessModeOf(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System);
    for (const QString &fd : fds) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd) != canonical)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("flags:"))
                return int(line.mid(6).trimmed().toInt(nullptr, 8) & O_ACCMODE);
        }
    }
    return -1;
}

const QStringList temporaryNames()
{
    QStringList names;
    for (const char *const *name = PeltoStartup::temporaryFiles; *name; ++name)
        names << QString::fromLatin1(*name);
    return names;
}

// Another program's lock on the data directory itself, through a descriptor
// of its own: taken at once, dropped by a thread of its own after heldFor
// or at the holder's destruction, whichever comes first.
class FolderLockHolder
{
public:
    FolderLockHolder(const QString &folder, std::chrono::milliseconds heldFor)
        : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        holding = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        dropper = std::thread([this, heldFor] {
            std::unique_lock<std::mutex> locker(mutex);
            released.wait_for(locker, heldFor, [this] { return ended; });
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~FolderLockHolder()
    {
        {
            std::lock_guard<std::mutex> locker(mutex);
            ended = true;
        }
        released.notify_all();
        dropper.join();
    }
    FolderLockHolder(const FolderLockHolder &) = delete;
    FolderLockHolder &operator=(const FolderLockHolder &) = delete;

    bool holds() const { return holding; }

private:
    const int fd;   // closed by dropper only
    bool holding = false;   // set before dropper starts
    std::mutex mutex;
    std::condition_variable released;
    bool ended = false;   // under mutex
    std::thread dropper;
};

// Another program's lock on the data directory (a lock on the folder
// itself), in a child process of its own, kept until the holder is destroyed.
DataDirectoryLockHolder otherProgramFolderLock(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    return DataDirectoryLockHolder([path] {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
}

// Counts the log lines that say the start goes without the lock; every
// other message goes on to the test's own handler.
class NoLockLines
{
public:
    NoLockLines() { previous = qInstallMessageHandler(&NoLockLines::handle); }
    ~NoLockLines() { qInstallMessageHandler(previous); }
    NoLockLines(const NoLockLines &) = delete;
    NoLockLines &operator=(const NoLockLines &) = delete;

    static QStringList seen;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.startsWith(QLatin1String("No lock on the data directory")))
            seen.append(text);
        else
            previous(type, context, text);
    }
    static QtMessageHandler previous;
};

QStringList NoLockLines::seen;
QtMessageHandler NoLockLines::previous = nullptr;

} // namespace

class TestLeftovers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void leftoversGoNothingElse_data();
    void leftoversGoNothingElse();
    void anotherInstanceKeepsItsFiles();
    void lockFileIsOpenForWriting();
    void inPlaceOfTheLockFile_data();
    void inPlaceOfTheLockFile();
    void linkWhileTheFolderIsLocked_data();
    void linkWhileTheFolderIsLocked();
    void linkWaitIsOnceAcrossStartAndLogin();
    void removedLockFileNoLongerCounts();

private:
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<QTemporaryDir> userDir;   // beside the data directory
};

void TestLeftovers::init()
{
    dataDir = std::make_unique<QTemporaryDir>();
    userDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    QVERIFY(userDir->isValid());
    dataDirectory = dataDir->path();
}

void TestLeftovers::cleanup()
{
    dataDir.reset();
    userDir.reset();
}

// Each row plants the leftovers of a killed run (fill files, every temporary
// file) with one of them a link or a folder of the user's; the link goes,
// its target and the user's folder stay, and so does everything that is not
// a leftover.
void TestLeftovers::leftoversGoNothingElse_data()
{
    QTest::addColumn<QString>("linked");   // a leftover that is a link to the user's
    QTest::addColumn<QString>("folder");   // a leftover's name that is a folder of the user's
    QTest::newRow("plain leftovers") << QString() << QString();
    QTest::newRow("a linked document") << "pdfdoc.pdf" << QString();
    QTest::newRow("a linked video") << "peltoVideo.mp4" << QString();
    QTest::newRow("a linked fill-file folder") << "sfs" << QString();
    QTest::newRow("a linked fill file") << "sfs/aftemp2" << QString();
    QTest::newRow("a folder named like a video") << QString() << "myVideo2.mp4";
    QTest::newRow("a folder named like a fill file") << QString() << "sfs/aftemp3";
}

void TestLeftovers::leftoversGoNothingElse()
{
    QFETCH(QString, linked);
    QFETCH(QString, folder);
    const QString data = dataDirectory;
    const QString user = userDir->path();
    QVERIFY(plant(user + "/thesis.odt", "the user's thesis"));
    QVERIFY(plant(user + "/aftemp0", "the user's file"));

    QStringList leftovers = temporaryNames();
    leftovers << "sfs/aftemp0" << "sfs/aftemp1" << "sfs/aftemp17";
    const QStringList keepers = {"pelto_db.sqlite", "pelto_db.sqlite.pel", "M4a5b6c.pel", "holiday.mp4",
                                 "sfs/notes.txt"};
    if (linked == "sfs") {
        QVERIFY(QFile::link(user, data + "/sfs"));
        leftovers.erase(std::remove_if(leftovers.begin(), leftovers.end(),
                                       [](const QString &n) { return n.startsWith("sfs/"); }),
                        leftovers.end());
    }
    for (const QString &name : leftovers + keepers) {
        if (name == linked || name == folder || (linked == "sfs" && name.startsWith("sfs/")))
            continue;
        QVERIFY(plant(data + "/" + name, "planted"));
    }
    if (!linked.isEmpty() && linked != "sfs")
        QVERIFY(QFile::link(user + "/thesis.odt", data + "/" + linked));
    if (!folder.isEmpty())
        QVERIFY(plant(data + "/" + folder + "/photo.jpg", "the user's photo"));

    QVERIFY(PeltoStartup::removeLeftoverFiles());

    for (const QString &name : qAsConst(leftovers)) {
        if (name != folder)
            QVERIFY2(!isThere(data + "/" + name), qPrintable(name));
    }
    if (!linked.isEmpty())
        QVERIFY2(!isThere(data + "/" + linked), qPrintable(linked));
    for (const QString &name : keepers) {
        if (linked != "sfs" || !name.startsWith("sfs/"))
            QCOMPARE(contentOf(data + "/" + name), QByteArray("planted"));
    }
    if (!folder.isEmpty())
        QCOMPARE(contentOf(data + "/" + folder + "/photo.jpg"), QByteArray("the user's photo"));
    QCOMPARE(QDir(user).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"aftemp0", "thesis.odt"}));
    QCOMPARE(contentOf(user + "/thesis.odt"), QByteArray("the user's thesis"));
    QCOMPARE(contentOf(user + "/aftemp0"), QByteArray("the user's file"));
}

// Another desktop session's instance holds the data directory: a recording
// or its shredder may be writing there, so nothing goes until it has ended.
void TestLeftovers::anotherInstanceKeepsItsFiles()
{
    const QString data = dataDirectory;
    QStringList leftovers = temporaryNames();
    leftovers << "sfs/aftemp0" << "sfs/aftemp5";
    DataDirectoryLockHolder other;
    QVERIFY(other.holds());
    for (const QString &name : qAsConst(leftovers))
        QVERIFY(plant(data + "/" + name, "the other instance's"));

    QVERIFY(!PeltoStartup::removeLeftoverFiles());
    for (const QString &name : qAsConst(leftovers))
        QCOMPARE(contentOf(data + "/" + name), QByteArray("the other instance's"));
    QVERIFY(!PeltoDataDirectoryLock::hold());

    other.end();
    QVERIFY(PeltoStartup::removeLeftoverFiles());
    for (const QString &name : qAsConst(leftovers))
        QVERIFY2(!isThere(data + "/" + name), qPrintable(name));
}

// An exclusive lock on a network home folder needs a descriptor open for
// writing; the file is the program's own, for this user only. Start-up's
// removal takes it and keeps it.
void TestLeftovers::lockFileIsOpenForWriting()
{
    QVERIFY(PeltoStartup::removeLeftoverFiles());
    const QString path = PeltoDataDirectoryLock::path();
    QCOMPARE(QFileInfo(path).absolutePath(), dataDirectory);
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(int(info.st_mode & 07777), 0600);
    const int mode = accessModeOf(path);
    QVERIFY2(mode == O_RDWR || mode == O_WRONLY, qPrintable(QString::number(mode)));

    // Held: another open of it cannot lock it too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), -1);
    ::close(fd);
    // Asked again, it still holds it.
    QVERIFY(PeltoDataDirectoryLock::hold());
}

// What may be in place of the lock file. A link (a backup's or a copy's)
// goes as a link and the lock file is made anew, so the lock is taken and
// the leftovers go; what it points to is neither created, written, locked
// nor removed. Anything else stays: no lock, the leftovers stay too, and the
// log says why.
void TestLeftovers::inPlaceOfTheLockFile_data()
{
    QTest::addColumn<QString>("there");
    QTest::addColumn<QString>("reason");   // in the log; empty when the lock is taken
    QTest::newRow("a link to a file elsewhere") << "link to file" << QString();
    QTest::newRow("a dangling link") << "dangling link" << QString();
    QTest::newRow("a link to a folder") << "link to folder" << QString();
    QTest::newRow("a folder") << "folder" << "is a folder";
    QTest::newRow("a fifo") << "fifo" << "is not a regular file";
}

void TestLeftovers::inPlaceOfTheLockFile()
{
    QFETCH(QString, there);
    QFETCH(QString, reason);
    const QString path = PeltoDataDirectoryLock::path();
    const QByteArray name = QFile::encodeName(path);
    const QString user = userDir->path();
    const QString target = there == "link to folder" ? user + "/photos" : user + "/thesis.odt";
    QVERIFY(plant(user + "/photos/photo.jpg", "the user's photo"));
    QVERIFY(plant(user + "/thesis.odt", "the user's thesis"));
    if (there == "dangling link")
        QVERIFY(QFile::remove(target));
    if (there.startsWith("link") || there == "dangling link")
        QVERIFY(QFile::link(target, path));
    else if (there == "folder")
        QVERIFY(plant(path + "/kept.txt", "the user's"));
    else
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    const QStringList leftovers = {"pdfdoc.pdf", "sfs/aftemp0"};
    for (const QString &leftover : leftovers)
        QVERIFY(plant(dataDirectory + "/" + leftover, "planted"));

    const bool replaced = reason.isEmpty();
    expectLockMessage(path, reason);
    QCOMPARE(PeltoStartup::removeLeftoverFiles(), replaced);

    for (const QString &leftover : leftovers)
        QCOMPARE(isThere(dataDirectory + "/" + leftover), !replaced);
    // What the user had stays as it was, and this process has none of it open.
    QCOMPARE(contentOf(user + "/photos/photo.jpg"), QByteArray("the user's photo"));
    QCOMPARE(QDir(user + "/photos").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"photo.jpg"}));
    if (there == "dangling link")
        QVERIFY(!isThere(target));
    else
        QCOMPARE(contentOf(user + "/thesis.odt"), QByteArray("the user's thesis"));
    QCOMPARE(accessModeOf(user + "/thesis.odt"), -1);
    const int fd = ::open(QFile::encodeName(user + "/thesis.odt").constData(), O_RDWR | O_CLOEXEC);
    if (there != "dangling link") {
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }

    struct stat info;
    QCOMPARE(::lstat(name.constData(), &info), 0);
    if (!replaced) {
        QCOMPARE(there == "folder", S_ISDIR(info.st_mode));
        QCOMPARE(there == "fifo", S_ISFIFO(info.st_mode));
        if (there == "folder")
            QCOMPARE(contentOf(path + "/kept.txt"), QByteArray("the user's"));
        return;
    }
    // The link is gone; in its place the program's own file, held.
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(int(info.st_mode & 07777), 0600);
    QCOMPARE(info.st_size, off_t(0));
    QVERIFY(accessModeOf(path) != -1);
    const int other = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
    ::close(other);
    QVERIFY(PeltoDataDirectoryLock::hold());
}

// A link in place of the lock file while another program holds a lock on
// the data directory: a short hold is waited for and the link replaced; a
// long one keeps the start waiting only a second or two, then it goes on
// without the lock, the link and the leftovers stay, and the log says why.
// A later start, once the folder is free, replaces the link.
void TestLeftovers::linkWhileTheFolderIsLocked_data()
{
    QTest::addColumn<int>("heldFor");   // ms
    QTest::addColumn<bool>("replaced");
    QTest::newRow("held briefly") << 300 << true;
    QTest::newRow("held for long") << 10000 << false;
}

void TestLeftovers::linkWhileTheFolderIsLocked()
{
    QFETCH(int, heldFor);
    QFETCH(bool, replaced);
    const QString path = PeltoDataDirectoryLock::path();
    const QString target = userDir->path() + "/thesis.odt";
    QVERIFY(plant(target, "the user's thesis"));
    QVERIFY(QFile::link(target, path));
    QVERIFY(plant(dataDirectory + "/pdfdoc.pdf", "planted"));

    // From before the hold, so a start that waited for its end took heldFor at least.
    QElapsedTimer waited;
    waited.start();
    auto other = std::make_unique<FolderLockHolder>(dataDirectory, std::chrono::milliseconds(heldFor));
    QVERIFY(other->holds());
    expectLockMessage(path, replaced ? QString()
                                     : QStringLiteral("is a link that cannot be replaced while another program "
                                                      "holds a lock on the data directory"));
    const bool held = PeltoStartup::removeLeftoverFiles();
    const qint64 elapsed = waited.nsecsElapsed() / 1000000;

    // Waited for the short hold; not for the long one beyond a second or two.
    if (replaced)
        QVERIFY2(elapsed >= heldFor, qPrintable(QString::number(elapsed) + " ms"));
    else
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed) + " ms"));
    QCOMPARE(held, replaced);
    QCOMPARE(isThere(dataDirectory + "/pdfdoc.pdf"), !replaced);
    QCOMPARE(QFileInfo(path).isSymLink(), !replaced);
    QCOMPARE(contentOf(target), QByteArray("the user's thesis"));
    QCOMPARE(accessModeOf(target), -1);
    if (replaced)
        return;

    // The other program is done: the next start replaces the link.
    other.reset();
    expectLockMessage(path, QString());
    QVERIFY(PeltoStartup::removeLeftoverFiles());
    QVERIFY(!isThere(dataDirectory + "/pdfdoc.pdf"));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(contentOf(target), QByteArray("the user's thesis"));
}

// A link in place of the lock file while another program keeps the data
// directory locked throughout: the start waits its while and says so; the
// login's shredder, in the same run, asks for the lock again and neither
// waits that while again nor says it again. The link and the leftovers stay.
void TestLeftovers::linkWaitIsOnceAcrossStartAndLogin()
{
    const QString path = PeltoDataDirectoryLock::path();
    const QString target = userDir->path() + "/thesis.odt";
    QVERIFY(plant(target, "the user's thesis"));
    QVERIFY(QFile::link(target, path));
    QVERIFY(plant(dataDirectory + "/pdfdoc.pdf", "planted"));
    QVERIFY(plant(dataDirectory + "/sfs/aftemp4", "planted"));
    DataDirectoryLockHolder other = otherProgramFolderLock(dataDirectory);
    QVERIFY(other.holds());

    NoLockLines::seen.clear();
    QStringList lines;
    qint64 loginMs = 0;
    {
        NoLockLines counted;
        QVERIFY(!PeltoStartup::removeLeftoverFiles());
        QElapsedTimer login;
        login.start();
        auto shredder = std::make_unique<PeltoShredder>(0);
        loginMs = login.elapsed();
        shredder.reset();
        lines = NoLockLines::seen;
    }
    QCOMPARE(lines, QStringList({"No lock on the data directory, so files an earlier run left there stay: " + path
                                 + " is a link that cannot be replaced while another program holds a lock on the "
                                   "data directory"}));
    // No second wait for the folder (one lasts a second and a half).
    QVERIFY2(loginMs < 1500, qPrintable(QString::number(loginMs) + " ms"));
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(contentOf(dataDirectory + "/pdfdoc.pdf"), QByteArray("planted"));
    QCOMPARE(contentOf(dataDirectory + "/sfs/aftemp4"), QByteArray("planted"));
    QCOMPARE(contentOf(target), QByteArray("the user's thesis"));
}

// The account's removal deletes every file of the data directory, the lock
// file too; another instance may then make it anew and lock it, and this
// one no longer counts as the owner.
void TestLeftovers::removedLockFileNoLongerCounts()
{
    QVERIFY(PeltoDataDirectoryLock::hold());
    QVERIFY(QFile::remove(PeltoDataDirectoryLock::path()));
    {
        DataDirectoryLockHolder other;
        QVERIFY(other.holds());
        QVERIFY(!PeltoDataDirectoryLock::hold());
    }
    // Ended: it is free to take again.
    QVERIFY(PeltoDataDirectoryLock::hold());
}

QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
