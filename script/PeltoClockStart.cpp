/*
 * Starts the clock's tick by queuing a call to its worker; a true result means a clock was found,
 * not that it is already ticking.
 */
#include "script/PeltoClockStart.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoSessionContext.h"
#include "script/PeltoScriptServices.h"

#include <QMetaObject>

PeltoClockStart::PeltoClockStart()
    : PeltoScriptCommand(QStringLiteral("clockon"), 0, 0, QString())
{
}

QString PeltoClockStart::help()
{
    return QStringLiteral("turn the clock on");
}

bool PeltoClockStart::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    PeltoSessionContext *context = liveSessionContext();
    // Without a session or its clock there is no worker to call, so the command fails.
    if (!context || !context->clock)
        return false;
    // Runs in the clock's own thread whenever it gets to it.
    QMetaObject::invokeMethod(context->clock->worker, "starttimer", Qt::QueuedConnection);
    return true;
}
