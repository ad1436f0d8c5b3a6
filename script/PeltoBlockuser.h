/*
 * Takes the ID itself, so unlike "block" it sets no user-list flag.
 */
#ifndef PELTOBLOCKUSER_H
#define PELTOBLOCKUSER_H

#include "script/PeltoScriptCommand.h"

// "blockid": block a user ID.
class PeltoBlockuser : public PeltoScriptCommand
{
public:
    PeltoBlockuser();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
