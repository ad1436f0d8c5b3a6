/*
 * Passes its two arguments, the kind of identifier and the identifier itself, to changeLinkedId()
 * and returns that result.
 */
#include "script/PeltoLinkID.h"

#include "script/PeltoScriptServices.h"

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
    return changeLinkedId(words, false);
}
