#ifndef PELTOSHELLCMD_H
#define PELTOSHELLCMD_H

#include "script/PeltoScriptCommand.h"

#include <QProcessEnvironment>
#include <QStringList>

// "shell": runs a program with the remaining words as its arguments, never
// through a shell, and stores its exit code in "$shell.result".
class PeltoShellCmd : public PeltoScriptCommand
{
public:
    PeltoShellCmd();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;

    // The system environment with "$path" added to "PATH", or the inherited
    // one when "$path" is empty.
    static QProcessEnvironment environment(const QString &scriptPath);
    // The program's file found along the environment's "PATH" when it names
    // no directory; as given otherwise, or when not found.
    static QString resolveProgram(const QString &program, const QProcessEnvironment &environment);
    // -2 not started, -1 crashed, else its exit code. Cut short (-1) when the
    // run is to end.
    static int run(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment);
};

#endif
