#ifndef PELTOSHREDDER_H
#define PELTOSHREDDER_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

// Overwrites the free space of the data directory's volume with zeros by
// writing fill files ("aftemp" and a number) into the directory "sfs" of the
// data directory and deleting them again. Two modes: the background shredder,
// one fill file every backgroundWaitMs(level) while logged in, the directory
// emptied after every eleventh file; and the super shred, which fills the
// volume's free space up to a safety margin, reports its progress and then
// deletes everything.
//
// One exists per logged-in session: the session context creates it, calls
// start() after a successful login when the account's afEnable is set,
// stop(false) at pause and close, and deletes it.
//
// Threads: the object lives in its own thread from the end of its
// constructor; the runs (runShredderService, runSuperShred) happen there and
// the progress signals are emitted from there. start, stop, startSuperShred,
// cancelSuperShred, setSpeed and the read-only getters may be called from any
// other thread; they touch only atomic members and the wait condition.
class PeltoShredder : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, Background = 1, SuperShred = 2 };

    // Bytes available to this user and the total size of the volume that
    // holds path; false when the system cannot tell.
    using VolumeQuery = std::function<bool(const QString &path, quint64 *available, quint64 *total)>;
    // Whether a logged-in session exists.
    using SessionCheck = std::function<bool()>;

    // The default query: statvfs of the volume that holds path.
    static bool volumeBytes(const QString &path, quint64 *available, quint64 *total);

    static constexpr int blockSize = 4096;
    static constexpr int defaultFileSize = 1220 * blockSize;
    // Below this many free bytes the shredders write nothing more.
    static quint64 safetyMargin(quint64 volumeSize);
    // The level for a speed setting (the account's afSpeed, or the shredder
    // page's choice): speed + 1, kept within 0..9.
    static int levelForSpeed(int speed);
    // Pause between two background fill files: (9 - level) x 2000 ms.
    static int backgroundWaitMs(int level);
    // Share of the target written, as the progress of a super shred.
    static float superShredProgress(quint64 written, quint64 target);
    // The percentage announced for a progress: rounded half up, at most 100.
    static int progressPercent(float progress);

    // afSpeed: the account's stored speed. Makes the directory, deletes what
    // an earlier run left there (only when this instance owns the data
    // directory: another instance of the user may be writing its fill files
    // there) and starts the shredder's thread.
    explicit PeltoShredder(int afSpeed);
    ~PeltoShredder() override;

    // Seams, set before the first run: the volume query (statvfs of the
    // directory by default), the session check (an open core session by
    // default) and the fill-file size.
    void setVolumeQuery(VolumeQuery query);
    void setSessionCheck(SessionCheck check);
    void setFileSize(int bytes);

    // Starts the background shredder unless it runs.
    void start();
    // Stops a running shredder; resume marks the background shredder to run
    // again after a super shred. Returns resume, or false (and changes
    // nothing) when idle.
    bool stop(bool resume);
    // Starts a super shred; a running background shredder is stopped first
    // and resumes afterwards.
    void startSuperShred();
    void cancelSuperShred();
    void setSpeed(int speed);

    // The fill-file directory of the data directory ("sfs"); empty without
    // a data directory.
    static QString shredDirectory();
    // Whether name is that of a fill file: "aftemp" and a decimal number.
    static bool isFillFileName(const QByteArray &name);
    // Deletes the fill files of a fill-file directory, and the directory
    // itself when nothing else is left in it; other files stay. A link in
    // place of the directory or of a fill file is removed as a link, never
    // followed. Failures are not reported. What start-up uses for the files
    // a killed process left, and the constructor when this instance owns
    // the data directory (PeltoDataDirectoryLock).
    static void removeShredFiles(const QString &directory);

    int state() const { return currentState.load(); }
    int level() const { return currentLevel.load(); }
    int fileCount() const { return filesWritten.load(); }
    QString directory() const { return dir; }

signals:
    void startShredder();
    void startSuperShredder();
    // A super shred's progress, 0..100; emitted from the shredder's thread.
    void superShredderProgress(int percent);
    // End of a super shred: true when the free space was filled, false when
    // it was cancelled or could not start.
    void superShredderDone(bool success);

public slots:
    void runShredderService();
    void runSuperShred();

private:
    void makeShredDirectory();
    // Deletes the fill files this shredder wrote, and the directory when
    // nothing else is left in it.
    void removeOwnFiles();
    // Creates the next fill file that nobody else's is named like; the
    // descriptor, or -1.
    int createFillFile(QByteArray *name);
    // Writes the next fill file of at most size bytes. Returns the bytes
    // written, or -1 when the file cannot be created.
    qint64 writeFillFile(qint64 size);
    bool freeBytes(quint64 *available, quint64 *total) const;
    bool interrupted() const { return cancelFlag || stopFlag || closing; }
    void wakeBackground();

    QThread thread;
    QString dir;   // set by the constructor, then only read
    QByteArray buffer;
    QList<QByteArray> ownFiles;   // shredder thread, or while it is not running
    QMutex waitMutex;
    QWaitCondition waitCondition;
    VolumeQuery volumeQuery;
    SessionCheck sessionCheck;

    std::atomic<int> filesWritten{0};
    std::atomic<int> currentLevel{0};
    std::atomic<int> currentState{Idle};
    std::atomic<int> fileSize{defaultFileSize};
    quint64 freeSpace = 0;   // shredder thread only
    quint64 written = 0;     // shredder thread only
    std::atomic<bool> cancelFlag{false};
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> resumeFlag{false};
    std::atomic<bool> startPending{false};
    std::atomic<bool> closing{false};
};

#endif
