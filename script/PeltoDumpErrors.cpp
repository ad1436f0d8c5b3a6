/*
 * Prints the number of rows in the error table, then code, text, user and message reference for
 * each. It first collects the row IDs and then builds one PeltoError per ID.
 */
#include "script/PeltoDumpErrors.h"

#include "db/PeltoDatabase.h"
#include "db/PeltoError.h"
#include "db/PeltoUser.h"
#include "script/PeltoScriptRun.h"

#include <QSqlQuery>

PeltoDumpErrors::PeltoDumpErrors()
    : PeltoScriptCommand(QStringLiteral("dumperrors"), 0, 0, QString())
{
}

QString PeltoDumpErrors::help()
{
    return QStringLiteral("dump contents of Error table");
}

bool PeltoDumpErrors::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    QList<int> ids;
    QSqlQuery query = execQuery(QStringLiteral("SELECT _id from Pelto_Error"));
    while (query.next())
        ids.append(query.value(0).toInt());
    // The ID query is finished before the records are built, so it is not left active while they
    // are read.
    query.finish();
    scriptRun.print(QStringLiteral("errors: %1").arg(ids.size()));
    for (int id : qAsConst(ids)) {
        // A local object, destroyed at the end of each pass, so one record is held at a time.
        PeltoCore::PeltoError error(id, nullptr);
        scriptRun.print(QStringLiteral("%1: code %2 \"%3\" user %4 message %5")
                            .arg(id)
                            .arg(error.code)
                            .arg(error.text())
                            .arg(error.user ? error.user->alias() : QStringLiteral("-"))
                            .arg(error.msgRef));
    }
    return true;
}
