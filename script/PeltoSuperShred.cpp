/*
 * Starts or cancels the super shred on the live session's shredder, according to the word given;
 * without a session it returns false.
 */
#include "script/PeltoSuperShred.h"

#include "app/PeltoSessionContext.h"
#include "app/PeltoShredder.h"
#include "script/PeltoScriptServices.h"

PeltoSuperShred::PeltoSuperShred()
    : PeltoScriptCommand(QStringLiteral("supershred"), 0, 1, QStringLiteral("s"))
{
}

QString PeltoSuperShred::help()
{
    return QStringLiteral("on/off super shredder");
}

bool PeltoSuperShred::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoSessionContext *context = liveSessionContext();
    if (!context)
        return false;
    const QString word = words.at(1);
    // A session without a shredder counts as success, though nothing is started or cancelled.
    if (!context->shredder)
        return true;
    if (word == QLatin1String("on"))
        context->shredder->startSuperShred();
    else if (word == QLatin1String("off"))
        context->shredder->cancelSuperShred();
    return true;
}
