#ifndef PELTOVARCONCAT_H
#define PELTOVARCONCAT_H

#include "script/PeltoScriptCommand.h"

// "concat": concat variable (1st arg) with remaining strings.
class PeltoVarConcat : public PeltoScriptCommand
{
public:
    PeltoVarConcat();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
