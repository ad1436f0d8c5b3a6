#ifndef PELTOCONVOUNFIND_H
#define PELTOCONVOUNFIND_H

#include "script/PeltoScriptCommand.h"

// "unfind": abandon the find being set up.
class PeltoConvoUnfind : public PeltoScriptCommand
{
public:
    PeltoConvoUnfind();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
