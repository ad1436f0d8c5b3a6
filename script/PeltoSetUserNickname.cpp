/*
 * Finds a user by position and stores the given alias; the result is false when no user is found
 * or setAlias() fails.
 */
#include "script/PeltoSetUserNickname.h"

#include "db/PeltoUser.h"
#include "script/PeltoScriptServices.h"

PeltoSetUserNickname::PeltoSetUserNickname()
    : PeltoScriptCommand(QStringLiteral("setnickname"), PeltoScriptCommand::NeedsUserList, 2, QStringLiteral("Us"))
{
}

QString PeltoSetUserNickname::help()
{
    return QStringLiteral("change user's alias");
}

bool PeltoSetUserNickname::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoCore::PeltoUser *user = userAtPosition(words.at(1).toInt());
    return user && user->setAlias(words.at(2));
}
