/*
 * Declares the command that lists the command table, optionally narrowed by one word.
 */
#ifndef PELTOHELP_H
#define PELTOHELP_H

#include "script/PeltoScriptCommand.h"

// "help": print this help message.
class PeltoHelp : public PeltoScriptCommand
{
public:
    PeltoHelp();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
