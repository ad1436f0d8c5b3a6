#ifndef PELTOVAREXPORT_H
#define PELTOVAREXPORT_H

#include "script/PeltoScriptCommand.h"

// "export": export the variables to the global environment.
class PeltoVarExport : public PeltoScriptCommand
{
public:
    PeltoVarExport();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
