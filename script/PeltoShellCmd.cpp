/*
 * Runs a program directly and waits for it, turning its end into a number for the script.
 * execute() builds the environment from "$path", run() finds and starts the program with it, and
 * the code lands in "$shell.result". Only code 0 makes the command succeed.
 */
#include "script/PeltoShellCmd.h"

#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptRun.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

PeltoShellCmd::PeltoShellCmd()
    : PeltoScriptCommand(QStringLiteral("shell"), PeltoScriptCommand::LoggedOut,
                         PeltoScriptCommand::anyArguments, QString())
{
}

QString PeltoShellCmd::help()
{
    return QStringLiteral("execute the input shell command");
}

QProcessEnvironment PeltoShellCmd::environment(const QString &scriptPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!scriptPath.isEmpty()) {
        const QString path = environment.value(QStringLiteral("PATH"));
        // Appended, so the inherited directories win: "/usr/bin" and "/scripts" give
        // "/usr/bin:/scripts".
        environment.insert(QStringLiteral("PATH"), path.isEmpty() ? scriptPath : path + QLatin1Char(':') + scriptPath);
    }
    return environment;
}

QString PeltoShellCmd::resolveProgram(const QString &program, const QProcessEnvironment &environment)
{
    if (program.contains(QLatin1Char('/')))
        return program;
    const QStringList directories =
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Searching the PATH prepared for the child lets directories from "$path" count; a name not
    // found is left for start() to try.
    const QString found = QStandardPaths::findExecutable(program, directories);
    return found.isEmpty() ? program : found;
}

int PeltoShellCmd::run(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment)
{
    // What the console printed comes before what the program prints.
    scriptRun.output().flush();
    QProcess process;
    process.setProcessEnvironment(environment);
    // The program writes where the console writes; it gets no share of the
    // console's standard input, which stays with the interpreter.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(resolveProgram(program, environment), arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return -2;
    // A program that reads its standard input gets end of file instead of waiting forever.
    process.closeWriteChannel();
    while (!process.waitForFinished(100)) {
        // waitForFinished() returns false on a timeout but also when the process has already
        // ended, so the state tells them apart.
        if (process.state() == QProcess::NotRunning)
            break;
        if (scriptRun.shouldStop()) {
            process.kill();
            // Waiting after the kill keeps the QProcess from being destroyed while its program
            // still runs.
            process.waitForFinished(-1);
            return -1;
        }
    }
    if (process.exitStatus() == QProcess::CrashExit)
        return -1;
    return process.exitCode();
}

bool PeltoShellCmd::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    if (words.size() < 2)
        return false;
    const QProcessEnvironment env = environment(scriptVariables.displayValue(QStringLiteral("$path")));
    const int code = run(words.at(1), words.mid(2), env);
    scriptVariables.setNumber(QStringLiteral("$shell.result"), code);
    return code == 0;
}
