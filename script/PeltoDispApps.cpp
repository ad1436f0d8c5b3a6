/*
 * Prints each user that has app rows, followed by that user's apps. The joined rows are read first
 * and then resolved to user and app objects, falling back to the stored hash where no object is
 * found.
 */
#include "script/PeltoDispApps.h"

#include "db/PeltoApp.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"
#include "script/PeltoScriptRun.h"

#include <QSqlQuery>

PeltoDispApps::PeltoDispApps()
    : PeltoScriptCommand(QStringLiteral("apps"), 0, 0, QString())
{
}

QString PeltoDispApps::help()
{
    return QStringLiteral("display the list of apps");
}

bool PeltoDispApps::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    QList<QPair<QString, QString>> rows;
    QSqlQuery query = execQuery(QStringLiteral("select U._id,U.userIDHash,A.appIDHAsh from Pelto_App as A, Pelto_User "
                                               "as U where A.user = U.userIDHash order by userIDHash"));
    while (query.next())
        rows.append({query.value(1).toString(), query.value(2).toString()});
    // The query is finished before the object lookups below, so it is not left active during them.
    query.finish();
    QString previous;
    PeltoCore::PeltoUser *user = nullptr;
    for (const auto &row : qAsConst(rows)) {
        // Rows are sorted by user hash, so a change of hash starts a new user. Rows (h1,a),
        // (h1,b), (h2,c) give h1 with a and b, then h2 with c.
        if (row.first != previous || !user) {
            previous = row.first;
            user = PeltoCore::PeltoUser::findByUserIdHash(row.first);
            scriptRun.print(QStringLiteral("user %1").arg(user ? user->userId() : row.first));
        }
        if (!user)
            continue;
        PeltoCore::PeltoApp *app = PeltoCore::PeltoApp::findByAppIdHash(row.second, user);
        scriptRun.print(QStringLiteral("  app %1").arg(app ? app->appIDHash : row.second));
    }
    return true;
}
