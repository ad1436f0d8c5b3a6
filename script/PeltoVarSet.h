#ifndef PELTOVARSET_H
#define PELTOVARSET_H

#include "script/PeltoScriptCommand.h"

// "set": set variable (1st arg) to value (2nd arg).
class PeltoVarSet : public PeltoScriptCommand
{
public:
    PeltoVarSet();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
