/*
 * Records the result of the preceding command under a name and returns it unchanged, so a
 * following command still sees it.
 */
#include "script/PeltoTestCmd.h"

#include "script/PeltoScriptRun.h"

PeltoTestCmd::PeltoTestCmd()
    : PeltoScriptCommand(QStringLiteral("TEST"), 0, PeltoScriptCommand::anyArguments, QString())
{
}

QString PeltoTestCmd::help()
{
    return QStringLiteral("run the test command");
}

QString PeltoTestCmd::assertionName(const QStringList &words)
{
    // Drops the command word: "TEST login works" gives the name "login works".
    const QString name = words.mid(1).join(QLatin1Char(' '));
    return name.isEmpty() ? scriptRun.positionText() : name;
}

bool PeltoTestCmd::execute(QStringList words, bool lastResult)
{
    scriptRun.testResult(assertionName(words), lastResult);
    return lastResult;
}

void PeltoTestCmd::refused(const QStringList &words, const QString &reason)
{
    PeltoScriptCommand::refused(words, reason);
    // execute() does not record a refused run, so the failure is recorded here.
    scriptRun.testResult(assertionName(words), false);
}
