#ifndef PELTOGETCONVOS_H
#define PELTOGETCONVOS_H

#include "script/PeltoScriptCommand.h"

// "getconvos": fetch the conversation list once.
class PeltoGetConvos : public PeltoScriptCommand
{
public:
    PeltoGetConvos();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
