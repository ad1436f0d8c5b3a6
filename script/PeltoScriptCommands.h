#ifndef PELTOSCRIPTCOMMANDS_H
#define PELTOSCRIPTCOMMANDS_H

#include <QList>

class PeltoScriptCommand;

// Builds the command table (scriptCommandTable) once, in the order of the
// command groups, then adds "?" as a second name of "help". Later calls
// return at once. False when a name was already taken: the table is then
// incomplete and the owner must not run the console.
bool registerScriptCommands();
// The same with the given commands in table order instead of the utility
// commands alone (the program's full table; see PeltoServiceScriptCommands).
bool registerScriptCommands(QList<PeltoScriptCommand *> commands);

// Puts the command into the table under its name; false (and the command
// deleted) when the name is taken.
bool insertScriptCommand(PeltoScriptCommand *command);

// The commands that serve the scripts themselves, in table order.
QList<PeltoScriptCommand *> utilityScriptCommands();

#endif
