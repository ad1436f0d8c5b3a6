#ifndef PELTOMSGUNSEND_H
#define PELTOMSGUNSEND_H

#include "script/PeltoScriptCommand.h"

// "unsend": drop the message being composed.
class PeltoMsgunsend : public PeltoScriptCommand
{
public:
    PeltoMsgunsend();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
