#ifndef PELTOPAUSECMD_H
#define PELTOPAUSECMD_H

#include "script/PeltoScriptCommand.h"

// "pause": pauses some amount of seconds.
class PeltoPauseCmd : public PeltoScriptCommand
{
public:
    PeltoPauseCmd();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
