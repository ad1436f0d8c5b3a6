/*
 * Submits one message-receive service with recvDone as its handler, which passes the service's
 * success to the console state and then releases the service.
 */
#include "script/PeltoCheckMessages.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoMsgrecvService.h"

PeltoCheckMessages::PeltoCheckMessages()
    : PeltoScriptCommand(QStringLiteral("check"), 0, 0, QString())
{
}

QString PeltoCheckMessages::help()
{
    return QStringLiteral("check for messages");
}

bool PeltoCheckMessages::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    return submitAndWait(new PeltoMsgrecvService, &PeltoCommandLine::recvDone);
}
