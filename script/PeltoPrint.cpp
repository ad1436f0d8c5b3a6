/*
 * Prints the words after the command name, joined by single spaces. With no words it prints an
 * empty string, and it returns true either way.
 */
#include "script/PeltoPrint.h"

#include "script/PeltoScriptRun.h"

PeltoPrint::PeltoPrint()
    : PeltoScriptCommand(QStringLiteral("print"), PeltoScriptCommand::LoggedOut, PeltoScriptCommand::anyArguments, QStringLiteral(""))
{
}

QString PeltoPrint::help()
{
    return QStringLiteral("print the line");
}

bool PeltoPrint::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    scriptRun.print(words.mid(1).join(QLatin1Char(' ')));
    return true;
}
