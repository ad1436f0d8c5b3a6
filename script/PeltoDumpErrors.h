/*
 * Declares a console command as a PeltoScriptCommand subclass with its own help text and execution
 * step.
 */
#ifndef PELTODUMPERRORS_H
#define PELTODUMPERRORS_H

#include "script/PeltoScriptCommand.h"

// "dumperrors": report the stored errors.
class PeltoDumpErrors : public PeltoScriptCommand
{
public:
    PeltoDumpErrors();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
