#ifndef PELTOVARDUMP_H
#define PELTOVARDUMP_H

#include "script/PeltoScriptCommand.h"

// "vars": dump the value of all script variables.
class PeltoVarDump : public PeltoScriptCommand
{
public:
    PeltoVarDump();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
