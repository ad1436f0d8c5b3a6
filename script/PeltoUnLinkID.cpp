/*
 * Hands its words to changeLinkedId(), with true to ask for unlinking, and returns the answer as
 * the command's result.
 */
#include "script/PeltoUnLinkID.h"

#include "script/PeltoScriptServices.h"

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
    return changeLinkedId(words, true);
}
