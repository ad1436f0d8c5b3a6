/*
 * Stops the clock's tick by queuing a call to its worker, so a tick may still come after the
 * command has returned true.
 */
#include "script/PeltoClockStop.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoSessionContext.h"
#include "script/PeltoScriptServices.h"

#include <QMetaObject>

PeltoClockStop::PeltoClockStop()
    : PeltoScriptCommand(QStringLiteral("clockoff"), 0, 0, QString())
{
}

QString PeltoClockStop::help()
{
    return QStringLiteral("turn the clock off");
}

bool PeltoClockStop::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    PeltoSessionContext *context = liveSessionContext();
    // The clock is reached through the live session; if either is absent, the command fails and
    // nothing is queued.
    if (!context || !context->clock)
        return false;
    // Runs in the clock's own thread whenever it gets to it.
    QMetaObject::invokeMethod(context->clock->worker, "stoptimer", Qt::QueuedConnection);
    return true;
}
