/*
 * Sets the app clock by queuing a call to its worker, so the command can return before the new
 * time is in place.
 */
#include "script/PeltoClockSet.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoSessionContext.h"
#include "script/PeltoScriptServices.h"

#include <QMetaObject>

PeltoClockSet::PeltoClockSet()
    : PeltoScriptCommand(QStringLiteral("clockset"), 0, 1, QStringLiteral("i"))
{
}

QString PeltoClockSet::help()
{
    return QStringLiteral("set the app clock time");
}

bool PeltoClockSet::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoSessionContext *context = liveSessionContext();
    if (!context || !context->clock)
        return false;
    const qint64 time = words.at(1).toInt();
    // The slot is matched by name and argument type at run time, so renaming either breaks this
    // without a compile error.
    QMetaObject::invokeMethod(context->clock->worker, "setcurrenttime", Qt::QueuedConnection, Q_ARG(qint64, time));
    return true;
}
