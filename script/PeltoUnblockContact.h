/*
 * Declares a command whose execute() takes the line already split into words and reports success
 * as a bool.
 */
#ifndef PELTOUNBLOCKCONTACT_H
#define PELTOUNBLOCKCONTACT_H

#include "script/PeltoScriptCommand.h"

// "unblock": unblock user U.
class PeltoUnblockContact : public PeltoScriptCommand
{
public:
    PeltoUnblockContact();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
