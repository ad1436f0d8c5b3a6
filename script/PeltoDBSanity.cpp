/*
 * Counts database rows into script variables and prints inconsistencies such as conversations
 * without members, rows that refer to missing conversations, and repeated key pair identifiers.
 * All queries run in one stretch under databaseSemaphore; their results are kept in local lists
 * and numbers and printed after the release. The command succeeds whatever it finds, so a script
 * has to look at the variables or the output.
 */
#include "script/PeltoDBSanity.h"

#include "db/PeltoDatabase.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptRun.h"
#include "script/PeltoScriptVariables.h"

#include <QSemaphore>
#include <QSqlQuery>

namespace {

// The first column of the first row, -1 when no row comes back.
qint64 firstValue(const QString &sql)
{
    // A query that fails also yields no row and so gives -1. A row holding NULL gives 0, since
    // toLongLong() converts it that way.
    QSqlQuery query = execQuery(sql);
    const qint64 value = query.next() ? query.value(0).toLongLong() : -1;
    query.finish();
    return value;
}

// Reads the whole result into memory and finishes the query, so no statement stays active when the
// caller starts its next one. A failed query looks the same as an empty result.
QStringList column(const QString &sql, int index = 0)
{
    QStringList values;
    QSqlQuery query = execQuery(sql);
    while (query.next())
        values.append(query.value(index).toString());
    query.finish();
    return values;
}

int rowCount(const QString &sql)
{
    return column(sql).size();
}

void countTables()
{
    static const char *const tables[][2] = {
        {"$nconvos", "Pelto_Convo"}, {"$nusers", "Pelto_User"},       {"$nmsg", "Pelto_Message"},
        {"$nerr", "Pelto_Error"},    {"$napp", "Pelto_App"},          {"$np", "Pelto_PrivacyMan"},
        {"$nk", "Pelto_KeyPair"},
    };
    for (const auto &table : tables) {
        // COUNT(*) returns a row even for an empty table, so -1 in one of these variables means
        // that the query failed, while 0 means no rows.
        const qint64 n = firstValue(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table[1]));
        scriptVariables.setNumber(QLatin1String(table[0]), qint32(n));
    }
}

// Prints nothing for an empty list, so a heading appears only when there is something to list
// under it.
void report(const QString &what, const QStringList &ids)
{
    if (!ids.isEmpty())
        scriptRun.print(what + QStringLiteral(": ") + ids.join(QLatin1Char(' ')));
}

} // namespace

PeltoDBSanity::PeltoDBSanity()
    : PeltoScriptCommand(QStringLiteral("sanity"), 0, 0, QString())
{
}

QString PeltoDBSanity::help()
{
    return QStringLiteral("do a database sanity check");
}

// Nothing returns between acquire and release; an early exit added there must release the
// semaphore first, or later users of it would block.
bool PeltoDBSanity::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    // No write of the client runs in between, so the counts agree.
    databaseSemaphore.acquire();
    countTables();
    // Kept as text because it is used twice: run by itself for the list of missing conversations,
    // and nested as the subquery that finds their messages.
    const QString orphanMembers =
        QStringLiteral("SELECT DISTINCT convo FROM Pelto_ConvoUser WHERE convo NOT IN (SELECT _id FROM Pelto_Convo)");
    const QStringList emptyConvos = column(QStringLiteral(
        "SELECT _id FROM Pelto_Convo WHERE _id NOT IN (SELECT DISTINCT convo FROM Pelto_ConvoUser)"));
    const QStringList memberOrphans = column(orphanMembers);
    // Counts messages with no conversation as well as those whose conversation row is gone. The
    // messages listed in messageOrphans are therefore included in this number.
    scriptVariables.setNumber(QStringLiteral("$undownloaded"),
                              rowCount(QStringLiteral("SELECT * from Pelto_Message WHERE convo IS NULL OR convo "
                                                      "NOT IN (SELECT _id FROM Pelto_Convo)")));
    // Narrower than the count above: it lists only messages whose missing conversation still has
    // member rows.
    const QStringList messageOrphans =
        column(QStringLiteral("SELECT _id from Pelto_Message WHERE convo IN (") + orphanMembers + QStringLiteral(")"));
    qint32 unsent = 0;
    // The query gives one row per conversation, with the group's count in column 2. Groups of 2
    // and 3 messages make $unsent 5.
    for (const QString &count : column(QStringLiteral("SELECT _id,convo,count(_id) from Pelto_Message WHERE class=2 "
                                                      "AND tMsgID NOT NULL GROUP BY convo"),
                                       2))
        unsent += count.toInt();
    scriptVariables.setNumber(QStringLiteral("$unsent"), unsent);
    const qint64 highE = firstValue(QStringLiteral("SELECT highE from Pelto_Account where _id = 1"));
    const qint64 dnd = firstValue(QStringLiteral("SELECT count(dnd) from Pelto_KeyPair WHERE dnd=1"));
    const QStringList identifiers = column(QStringLiteral("SELECT identifier from Pelto_KeyPair ORDER BY identifier"));
    databaseSemaphore.release();

    QStringList duplicates;
    // Equal identifiers are neighbours because the query sorts them. Each repeat after the first
    // is added, so k1, k1, k1, k2 reports "k1 k1".
    for (int i = 1; i < identifiers.size(); ++i) {
        if (identifiers.at(i) == identifiers.at(i - 1))
            duplicates.append(identifiers.at(i));
    }
    report(QStringLiteral("conversations without members"), emptyConvos);
    report(QStringLiteral("members of missing conversations"), memberOrphans);
    report(QStringLiteral("messages of missing conversations"), messageOrphans);
    scriptRun.print(QStringLiteral("highE %1, do-not-disturb key pairs %2").arg(highE).arg(dnd));
    report(QStringLiteral("duplicate key pairs"), duplicates);
    return true;
}
