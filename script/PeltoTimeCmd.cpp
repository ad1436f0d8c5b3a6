/*
 * Prints up to three lines: the time since the previous run, the local time and, when a session
 * with a clock exists, the application's time. The first run has no earlier one to measure from
 * and prints "-". The command always succeeds.
 */
#include "script/PeltoTimeCmd.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "script/PeltoScriptRun.h"

#include <QDateTime>

PeltoTimeCmd::PeltoTimeCmd()
    : PeltoScriptCommand(QStringLiteral("time"), 0, 0, QString())
{
}

QString PeltoTimeCmd::help()
{
    return QStringLiteral("print out the current time in various ways");
}

bool PeltoTimeCmd::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    const QString elapsed = sincePrevious.isValid() ? QString::number(sincePrevious.elapsed()) + QStringLiteral(" ms")
                                                    : QStringLiteral("-");
    scriptRun.print(QStringLiteral("since last time: ") + elapsed);
    // The machine's clock, shown beside the application clock's.
    scriptRun.print(QStringLiteral("local time: ")
                    + QDateTime::fromSecsSinceEpoch(currentUnixTime()).toString(Qt::ISODate));
    // Read from the context only while one exists.
    if (PeltoSessionContext *context = PeltoSessionContext::current()) {
        if (context->clock) {
            // Its day is its own, not the machine's.
            const qint64 appNow = context->clock->worker->currentTime.load();
            // appNow is loaded once, so both arguments describe the same second even if the clock
            // moves on meanwhile.
            scriptRun.print(QStringLiteral("app clock: ")
                            + PeltoUtil::timestampText(appNow, QDateTime::fromSecsSinceEpoch(appNow)));
        }
    }
    // Restarted last, after the elapsed time was read; an earlier start would make that reading
    // close to 0.
    sincePrevious.start();
    return true;
}
