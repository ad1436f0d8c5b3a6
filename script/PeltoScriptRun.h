#ifndef PELTOSCRIPTRUN_H
#define PELTOSCRIPTRUN_H

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

class QTextStream;

// One run of the script console: where its reports go, the one reader of
// standard input, the named assertions of "TEST", the errors counted for the
// exit status, the request to end and the time limit.
//
// Reports: display output goes to `out`; errors and refusals to `err`, as
// "FILE:LINE: what". Errors count against the exit status; refusals only set
// the last result.
//
// Threads: used by the console thread. The current position and the counters
// may be read by any thread (the driver reads them after the console ends or
// when its own watchdog fires); `requestEnd` may be called from any thread.
class PeltoScriptRun
{
public:
    PeltoScriptRun();
    ~PeltoScriptRun();

    // The streams the run writes to and reads from; null means the process's
    // standard output, standard error and standard input. Not owned.
    void setStreams(QTextStream *out, QTextStream *err, QTextStream *in);
    QTextStream &output();
    QTextStream &errors();
    // The one reader of standard input, shared by the interpreter and "input".
    QTextStream &input();

    // Where the console is: set by the interpreter before each command line.
    void setPosition(const QString &source, int line);
    // "SOURCE:LINE", or "SOURCE" where no line applies (line 0).
    QString positionText() const;
    static QString place(const QString &source, int line);

    void print(const QString &line);
    void error(const QString &source, int line, const QString &what);
    void error(const QString &what); // at the current position
    void refusal(const QString &command, const QString &reason);
    void testResult(const QString &name, bool passed);

    int passedCount() const { return passed.load(); }
    int failedCount() const { return failed.load(); }
    int errorCount() const { return errorsReported.load(); }
    QString summaryLine() const;
    // 0 only when no TEST failed and no error was reported.
    int exitCode() const;

    // Ends the run: every interpreter level returns at once.
    void requestEnd();
    bool endRequested() const { return ending.load(); }

    // A limit for the whole run in milliseconds (0: none), measured by
    // `clock` (monotonic milliseconds; tests inject their own).
    void setTimeLimit(qint64 milliseconds, std::function<qint64()> clock = {});
    // True when the run is to stop; the first call past the limit reports it
    // at the current position and ends the run.
    bool shouldStop();
    bool timeLimitReached() const { return limitReached.load(); }

    // Script files running inside each other; deeper than the limit is refused.
    static const int nestingLimit = 64;
    int nesting = 0;

    // Back to a fresh run (counters, end request, limit, streams, nesting).
    void reset();

private:
    void writeLine(QTextStream &stream, const QString &line);

    QTextStream *outStream = nullptr;
    QTextStream *errStream = nullptr;
    QTextStream *inStream = nullptr;
    QTextStream *stdOut = nullptr;
    QTextStream *stdErr = nullptr;
    QTextStream *stdIn = nullptr;

    mutable QMutex positionLock;
    QString currentSource;
    int currentLine = 0;

    std::atomic<int> passed{0};
    std::atomic<int> failed{0};
    std::atomic<int> errorsReported{0};
    std::atomic<bool> ending{false};
    std::atomic<bool> limitReached{false};

    qint64 limitMs = 0;
    qint64 startMs = 0;
    std::function<qint64()> limitClock;
};

extern PeltoScriptRun scriptRun;

#endif
