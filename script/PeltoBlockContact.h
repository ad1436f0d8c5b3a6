/*
 * The user is given by position, so the command is flagged as needing the user list.
 */
#ifndef PELTOBLOCKCONTACT_H
#define PELTOBLOCKCONTACT_H

#include "script/PeltoScriptCommand.h"

// "block": block user U.
class PeltoBlockContact : public PeltoScriptCommand
{
public:
    PeltoBlockContact();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
