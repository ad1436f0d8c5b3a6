#ifndef PELTODISPCONVOS_H
#define PELTODISPCONVOS_H

#include "script/PeltoScriptCommand.h"

// "convos": report the conversations of the list.
class PeltoDispConvos : public PeltoScriptCommand
{
public:
    PeltoDispConvos();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
