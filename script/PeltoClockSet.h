#ifndef PELTOCLOCKSET_H
#define PELTOCLOCKSET_H

#include "script/PeltoScriptCommand.h"

// "clockset": set the application clock (Unix seconds).
class PeltoClockSet : public PeltoScriptCommand
{
public:
    PeltoClockSet();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
