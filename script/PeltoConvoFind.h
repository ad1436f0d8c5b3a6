#ifndef PELTOCONVOFIND_H
#define PELTOCONVOFIND_H

#include "script/PeltoScriptCommand.h"

// "find": run the find; its conversation becomes the open one.
class PeltoConvoFind : public PeltoScriptCommand
{
public:
    PeltoConvoFind();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
