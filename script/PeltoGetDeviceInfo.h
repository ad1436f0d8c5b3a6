#ifndef PELTOGETDEVICEINFO_H
#define PELTOGETDEVICEINFO_H

#include "script/PeltoScriptCommand.h"

// "getdevinfo": fetch the account's devices into the session's account information.
class PeltoGetDeviceInfo : public PeltoScriptCommand
{
public:
    PeltoGetDeviceInfo();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
