/*
 * Declares the command that lets a script compare two words and use the outcome.
 */
#ifndef PELTOTEST_H
#define PELTOTEST_H

#include "script/PeltoScriptCommand.h"

// "test": test X {<|<=|>|>=|==|!=} Y.
class PeltoTest : public PeltoScriptCommand
{
public:
    PeltoTest();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
