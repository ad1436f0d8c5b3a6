#include "script/PeltoLinkID.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoExternalIDLinkService.h"

PeltoLinkID::PeltoLinkID()
    : PeltoScriptCommand(QStringLiteral("linkid"), 0, 2, QStringLiteral("ss"))
{
}

QString PeltoLinkID::help()
{
    return QStringLiteral("link {email|phone} string");
}

bool PeltoLinkID::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const QString kind = words.at(1);
    int kindCode = 0;
    if (kind == QLatin1String("email"))
        kindCode = 1;
    else if (kind == QLatin1String("phone"))
        kindCode = 2;
    else
        return false;
    return submitAndWait(new PeltoExternalIDLinkService(kindCode, words.at(2), false), &PeltoCommandLine::idchangeDone);
}
