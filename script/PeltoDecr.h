/*
 * Lowers a script variable by one in execute, which ignores the previous command's result.
 */
#ifndef PELTODECR_H
#define PELTODECR_H

#include "script/PeltoScriptCommand.h"

// "decr": decrement variable.
class PeltoDecr : public PeltoScriptCommand
{
public:
    PeltoDecr();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
