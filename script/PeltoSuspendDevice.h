#ifndef PELTOSUSPENDDEVICE_H
#define PELTOSUSPENDDEVICE_H

#include "script/PeltoScriptCommand.h"

// "devsuspend": suspend device n of the account's device list.
class PeltoSuspendDevice : public PeltoScriptCommand
{
public:
    PeltoSuspendDevice();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
