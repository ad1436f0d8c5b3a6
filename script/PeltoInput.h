#ifndef PELTOINPUT_H
#define PELTOINPUT_H

#include "script/PeltoScriptCommand.h"

// "input": get line of text from command line.
class PeltoInput : public PeltoScriptCommand
{
public:
    PeltoInput();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
