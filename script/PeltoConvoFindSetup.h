#ifndef PELTOCONVOFINDSETUP_H
#define PELTOCONVOFINDSETUP_H

#include "script/PeltoScriptCommand.h"

// "findconvo": start setting up a conversation find.
class PeltoConvoFindSetup : public PeltoScriptCommand
{
public:
    PeltoConvoFindSetup();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
