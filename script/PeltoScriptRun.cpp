/*
 * Collects what a script run reports and decides when the run ends. Output, errors and test
 * results pass through writeLine, while the counters beside them feed summaryLine and exitCode.
 * setPosition stores the place that later errors and refusals put in front of their text.
 * shouldStop joins the end request with the time limit, and once either has stopped the run it
 * keeps answering true until reset. Streams handed in from outside win over the standard ones,
 * which are wrapped on first use.
 */
#include "script/PeltoScriptRun.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>
#include <utility>

PeltoScriptRun scriptRun;

namespace {

qint64 monotonicMilliseconds()
{
    // Static, so the timer starts at the first call and later calls measure from that same moment;
    // only differences between two readings mean anything.
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

} // namespace

PeltoScriptRun::PeltoScriptRun() = default;

PeltoScriptRun::~PeltoScriptRun()
{
    delete stdOut;
    delete stdErr;
    delete stdIn;
}

void PeltoScriptRun::setStreams(QTextStream *out, QTextStream *err, QTextStream *in)
{
    outStream = out;
    errStream = err;
    inStream = in;
}

QTextStream &PeltoScriptRun::output()
{
    if (outStream)
        return *outStream;
    if (!stdOut)
        stdOut = new QTextStream(stdout, QIODevice::WriteOnly);
    return *stdOut;
}

QTextStream &PeltoScriptRun::errors()
{
    if (errStream)
        return *errStream;
    if (!stdErr)
        stdErr = new QTextStream(stderr, QIODevice::WriteOnly);
    return *stdErr;
}

QTextStream &PeltoScriptRun::input()
{
    if (inStream)
        return *inStream;
    if (!stdIn)
        stdIn = new QTextStream(stdin, QIODevice::ReadWrite);
    return *stdIn;
}

void PeltoScriptRun::setPosition(const QString &source, int line)
{
    QMutexLocker lock(&positionLock);
    currentSource = source;
    currentLine = line;
}

QString PeltoScriptRun::positionText() const
{
    QMutexLocker lock(&positionLock);
    return place(currentSource, currentLine);
}

QString PeltoScriptRun::place(const QString &source, int line)
{
    return line > 0 ? source + QLatin1Char(':') + QString::number(line) : source;
}

void PeltoScriptRun::writeLine(QTextStream &stream, const QString &line)
{
    stream << line << '\n';
    // Flushed per line, so a report is not left in the stream's buffer if the process ends
    // abruptly.
    stream.flush();
}

void PeltoScriptRun::print(const QString &line)
{
    writeLine(output(), line);
}

void PeltoScriptRun::error(const QString &source, int line, const QString &what)
{
    ++errorsReported;
    writeLine(errors(), place(source, line) + QStringLiteral(": ") + what);
}

void PeltoScriptRun::error(const QString &what)
{
    ++errorsReported;
    writeLine(errors(), positionText() + QStringLiteral(": ") + what);
}

void PeltoScriptRun::refusal(const QString &command, const QString &reason)
{
    writeLine(errors(), positionText() + QStringLiteral(": ") + command + QStringLiteral(" refused: ") + reason);
}

void PeltoScriptRun::testResult(const QString &name, bool ok)
{
    if (ok)
        ++passed;
    else
        ++failed;
    print((ok ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name);
}

QString PeltoScriptRun::summaryLine() const
{
    return QStringLiteral("%1 passed, %2 failed").arg(passed.load()).arg(failed.load());
}

int PeltoScriptRun::exitCode() const
{
    return failed.load() == 0 && errorsReported.load() == 0 ? 0 : 1;
}

void PeltoScriptRun::requestEnd()
{
    ending = true;
}

void PeltoScriptRun::setTimeLimit(qint64 milliseconds, std::function<qint64()> clock)
{
    limitClock = clock ? std::move(clock) : std::function<qint64()>(monotonicMilliseconds);
    limitMs = milliseconds;
    // Read from the clock just chosen, since readings of two different clocks cannot be
    // subtracted.
    startMs = limitClock();
}

bool PeltoScriptRun::shouldStop()
{
    if (ending.load())
        return true;
    // The limit is tested first because limitClock is empty until setTimeLimit runs, and calling
    // an empty std::function throws. With a limit of 1500 and a start of 200, a reading of 1699
    // goes on and 1700 stops.
    if (limitMs <= 0 || limitClock() - startMs < limitMs)
        return false;
    // The exchange lets one call alone report the limit, 1500 ms reading as "1.5 s"; error() also
    // counts it, so exitCode gives 1.
    if (!limitReached.exchange(true))
        error(QStringLiteral("time limit of %1 s reached").arg(QString::number(limitMs / 1000.0)));
    ending = true;
    return true;
}

void PeltoScriptRun::reset()
{
    // The standard stream wrappers stay, which keeps input that stdIn has already buffered.
    outStream = errStream = inStream = nullptr;
    setPosition(QString(), 0);
    passed = 0;
    failed = 0;
    errorsReported = 0;
    ending = false;
    limitReached = false;
    limitMs = 0;
    startMs = 0;
    limitClock = nullptr;
    nesting = 0;
}
