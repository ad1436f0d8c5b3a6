/*
 * Walks the command table and prints one line for each command that passes an optional filter
 * word.
 */
#include "script/PeltoHelp.h"

#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptRun.h"

PeltoHelp::PeltoHelp()
    : PeltoScriptCommand(QStringLiteral("help"), PeltoScriptCommand::LoggedOut, PeltoScriptCommand::anyArguments, QStringLiteral(""))
{
}

QString PeltoHelp::help()
{
    return QStringLiteral("print this help message");
}

bool PeltoHelp::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const QString filter = words.value(1);
    for (auto it = scriptCommandTable.cbegin(); it != scriptCommandTable.cend(); ++it) {
        PeltoScriptCommand *command = it.value();
        const QString text = command->help();
        // Without a filter every command is listed. Otherwise the word must occur in the command's
        // name or in its help text, ignoring case.
        if (!filter.isEmpty() && !it.key().contains(filter, Qt::CaseInsensitive)
            && !text.contains(filter, Qt::CaseInsensitive))
            continue;
        QString line = it.key();
        // Each letter of argumentTypes becomes a separate placeholder: "expr" with "Visi" is
        // printed as "expr V i s i - " and its help text.
        if (command->argumentCount > 0) {
            for (const QChar letter : command->argumentTypes)
                line += QLatin1Char(' ') + letter;
        }
        scriptRun.print(line + QStringLiteral(" - ") + text);
    }
    return true;
}
