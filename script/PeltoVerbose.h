#ifndef PELTOVERBOSE_H
#define PELTOVERBOSE_H

#include "script/PeltoScriptCommand.h"

// "verbose": set cmd line trace level: 0 off, 1 cmds only, 2 list changes.
class PeltoVerbose : public PeltoScriptCommand
{
public:
    PeltoVerbose();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
