/*
 * Declares the command that writes its arguments to the script run's output.
 */
#ifndef PELTOPRINT_H
#define PELTOPRINT_H

#include "script/PeltoScriptCommand.h"

// "print": print the line.
class PeltoPrint : public PeltoScriptCommand
{
public:
    PeltoPrint();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
