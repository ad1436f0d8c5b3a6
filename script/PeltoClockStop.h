#ifndef PELTOCLOCKSTOP_H
#define PELTOCLOCKSTOP_H

#include "script/PeltoScriptCommand.h"

// "clockoff": stop the application clock's tick.
class PeltoClockStop : public PeltoScriptCommand
{
public:
    PeltoClockStop();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
