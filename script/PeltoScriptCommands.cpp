/*
 * Creates the utility commands and fills the process-wide command table once. Commands arrive as
 * raw pointers; the table takes over those it accepts, and the others are deleted here. The
 * outcome of the first registration is remembered and returned by later calls.
 */
#include "script/PeltoScriptCommands.h"

#include "script/PeltoDecr.h"
#include "script/PeltoEndCmd.h"
#include "script/PeltoExpr.h"
#include "script/PeltoHelp.h"
#include "script/PeltoIncr.h"
#include "script/PeltoInput.h"
#include "script/PeltoPauseCmd.h"
#include "script/PeltoPrint.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptRun.h"
#include "script/PeltoShellCmd.h"
#include "script/PeltoTest.h"
#include "script/PeltoTestCmd.h"
#include "script/PeltoVarConcat.h"
#include "script/PeltoVarDump.h"
#include "script/PeltoVarExport.h"
#include "script/PeltoVarSet.h"
#include "script/PeltoVerbose.h"
#include "script/PeltoWaitCmd.h"

QList<PeltoScriptCommand *> utilityScriptCommands()
{
    return {new PeltoHelp,     new PeltoVarDump, new PeltoPrint,   new PeltoInput,   new PeltoVarSet,
            new PeltoVarExport, new PeltoVarConcat, new PeltoIncr, new PeltoDecr,    new PeltoExpr,
            new PeltoTest,     new PeltoWaitCmd, new PeltoVerbose, new PeltoPauseCmd, new PeltoEndCmd,
            new PeltoShellCmd, new PeltoTestCmd};
}

bool insertScriptCommand(PeltoScriptCommand *command)
{
    // QMap::insert would replace the earlier command and leave it without an owner, so the name is
    // looked up first.
    if (scriptCommandTable.contains(command->name)) {
        delete command;
        return false;
    }
    scriptCommandTable.insert(command->name, command);
    return true;
}

bool registerScriptCommands()
{
    return registerScriptCommands(utilityScriptCommands());
}

bool registerScriptCommands(QList<PeltoScriptCommand *> commands)
{
    static bool registered = false;
    static bool complete = false;
    if (registered) {
        // The caller has handed these over even though the table is already built, so they are
        // freed unused.
        qDeleteAll(commands);
        return complete;
    }
    registered = true;
    while (!commands.isEmpty()) {
        // Taken out of the list before the insertion: if that fails, this command is already
        // deleted, and qDeleteAll below must meet only the ones not yet tried.
        PeltoScriptCommand *command = commands.takeFirst();
        // Copied because the error message needs the name after a refused command is deleted.
        const QString name = command->name;
        if (!insertScriptCommand(command)) {
            qDeleteAll(commands);
            scriptRun.error(QStringLiteral("command table"), 0, QStringLiteral("duplicate command name: ") + name);
            return false;
        }
    }
    scriptCommandTable.insert(QStringLiteral("?"), scriptCommandTable.value(QStringLiteral("help")));
    complete = true;
    return true;
}
