#include "script/PeltoUnLinkID.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoExternalIDLinkService.h"

PeltoUnLinkID::PeltoUnLinkID()
    : PeltoScriptCommand(QStringLiteral("unlinkid"), 0, 2, QStringLiteral("ss"))
{
}

QString PeltoUnLinkID::help()
{
    return QStringLiteral("unlink {email|phone} string");
}

bool PeltoUnLinkID::execute(QStringList words, bool lastResult)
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
    return submitAndWait(new PeltoExternalIDLinkService(kindCode, words.at(2), true), &PeltoCommandLine::idchangeDone);
}
