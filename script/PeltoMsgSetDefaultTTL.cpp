#include "script/PeltoMsgSetDefaultTTL.h"

#include "app/PeltoSessionContext.h"
#include "script/PeltoScriptServices.h"

PeltoMsgSetDefaultTTL::PeltoMsgSetDefaultTTL()
    : PeltoScriptCommand(QStringLiteral("default-ttl"), 0, 1, QStringLiteral("i"))
{
}

QString PeltoMsgSetDefaultTTL::help()
{
    return QStringLiteral("set the global default ttl for messages");
}

// The account's default destruct time, sealed by the session. Nothing is
// stored when the sealing fails, and the command says so.
bool PeltoMsgSetDefaultTTL::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoSessionContext *context = liveSessionContext();
    if (!context)
        return false;
    return context->setDefaultTtl(words.at(1).toInt()) == 1;
}
