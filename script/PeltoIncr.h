/*
 * Declares the command that raises one script variable, named by its argument, by one.
 */
#ifndef PELTOINCR_H
#define PELTOINCR_H

#include "script/PeltoScriptCommand.h"

// "incr": increment variable.
class PeltoIncr : public PeltoScriptCommand
{
public:
    PeltoIncr();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
