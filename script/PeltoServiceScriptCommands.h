#ifndef PELTOSERVICESCRIPTCOMMANDS_H
#define PELTOSERVICESCRIPTCOMMANDS_H

#include <QList>

class PeltoScriptCommand;

// The commands that act on the logged-in client, by group in table order.
QList<PeltoScriptCommand *> sessionScriptCommands();
QList<PeltoScriptCommand *> conversationScriptCommands();
QList<PeltoScriptCommand *> messageScriptCommands();
QList<PeltoScriptCommand *> userScriptCommands();
QList<PeltoScriptCommand *> clockScriptCommands();

// Builds the whole command table once: session, conversation, message, user,
// utility, clock commands in that order (registerScriptCommands).
bool registerAllScriptCommands();

#endif
