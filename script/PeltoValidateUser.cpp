/*
 * Makes sure a user is known, asking the service only when the database has no such user. A stored
 * user ends the command at once with success. Otherwise a permit is taken and a validator service
 * is submitted, with validateDone as its completion slot.
 */
#include "script/PeltoValidateUser.h"

#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoUserValidatorService.h"

#include <QSemaphore>
#include <QSqlQuery>

namespace {

// Whether the user of this ID is in the database already (found by the
// core's secure alias of the ID).
bool isStoredUser(const QString &id)
{
    // Starts at 1, the value that also counts as success after the call.
    int status = 1;
    const QString alias = PeltoCore::PeltoUser::secureAlias(id, &status);
    if (status != 1 || alias.isEmpty())
        return false;
    QSqlQuery query = execQuery(QStringLiteral("SELECT userIDHash FROM Pelto_User WHERE userAliasHash = ?"),
                                QVariantList{alias});
    const QString hash = query.next() ? query.value(0).toString() : QString();
    query.finish();
    // Both steps must succeed: a row with a hash, and a user object found by that hash. If either
    // is missing, the caller goes on to the service.
    return !hash.isEmpty() && PeltoCore::PeltoUser::findByUserIdHash(hash);
}

} // namespace

PeltoValidateUser::PeltoValidateUser()
    : PeltoScriptCommand(QStringLiteral("validate"), 0, 1, QStringLiteral("s"))
{
}

QString PeltoValidateUser::help()
{
    return QStringLiteral("validate user and place into database");
}

bool PeltoValidateUser::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const QString id = words.at(1);
    // An empty ID skips the lookup and goes on to the request.
    if (!id.isEmpty() && isStoredUser(id))
        return true;
    // Checked before the permit is taken, so this early return leaves none held.
    if (!scriptConsoleState.consoleObject())
        return false;
    PeltoSessionContext *context = liveSessionContext();
    // Without a live session the request carries an empty application ID.
    const QString appId = context ? cachedAppId(context) : QString();
    // The requester takes the type's permit; the service gives it back.
    serviceLimit(4)->acquire();
    auto *validator = new PeltoUserValidatorService(id, PeltoUtil::idKind(id), appId);
    return submitAndWait(validator, &PeltoCommandLine::validateDone, Qt::QueuedConnection);
}
