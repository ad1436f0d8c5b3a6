#ifndef PELTOWAITCMD_H
#define PELTOWAITCMD_H

#include "script/PeltoScriptCommand.h"

// "wait": turn on or off the wait for command completion.
class PeltoWaitCmd : public PeltoScriptCommand
{
public:
    PeltoWaitCmd();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
