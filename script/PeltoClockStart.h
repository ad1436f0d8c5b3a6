#ifndef PELTOCLOCKSTART_H
#define PELTOCLOCKSTART_H

#include "script/PeltoScriptCommand.h"

// "clockon": start the application clock's tick.
class PeltoClockStart : public PeltoScriptCommand
{
public:
    PeltoClockStart();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
