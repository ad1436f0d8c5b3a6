#ifndef PELTOSUPERSHRED_H
#define PELTOSUPERSHRED_H

#include "script/PeltoScriptCommand.h"

// "supershred": start or cancel the super shred.
class PeltoSuperShred : public PeltoScriptCommand
{
public:
    PeltoSuperShred();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
