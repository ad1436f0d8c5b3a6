/*
 * Prints how many local contacts the console state holds, then each contact's user ID.
 */
#include "script/PeltoDispContacts.h"

#include "db/PeltoUser.h"
#include "script/PeltoScriptRun.h"
#include "script/ScriptConsoleState.h"

PeltoDispContacts::PeltoDispContacts()
    : PeltoScriptCommand(QStringLiteral("dispcontacts"), PeltoScriptCommand::LoggedOut, 0, QString())
{
}

QString PeltoDispContacts::help()
{
    return QStringLiteral("display the local contacts");
}

bool PeltoDispContacts::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    const QList<PeltoCore::PeltoUser *> contacts = scriptConsoleState.localContacts;
    scriptRun.print(QStringLiteral("local contacts: %1").arg(contacts.size()));
    // Numbering starts at 0, so three contacts appear as 0, 1 and 2.
    for (int i = 0; i < contacts.size(); ++i)
        scriptRun.print(QStringLiteral("%1: %2").arg(i).arg(contacts.at(i)->userId()));
    return true;
}
