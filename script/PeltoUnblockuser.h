/*
 * Declares a command that takes its user straight from an ID among the words.
 */
#ifndef PELTOUNBLOCKUSER_H
#define PELTOUNBLOCKUSER_H

#include "script/PeltoScriptCommand.h"

// "unblockid": unblock a user ID.
class PeltoUnblockuser : public PeltoScriptCommand
{
public:
    PeltoUnblockuser();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
