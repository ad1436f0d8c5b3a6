/*
 * Declares the command that asks the script run to end and hands lastResult back unchanged.
 */
#ifndef PELTOENDCMD_H
#define PELTOENDCMD_H

#include "script/PeltoScriptCommand.h"

// "bye": quit command mode.
class PeltoEndCmd : public PeltoScriptCommand
{
public:
    PeltoEndCmd();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
