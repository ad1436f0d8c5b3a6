/*
 * Declares the command that prints the user list already held by the console state.
 */
#ifndef PELTOLISTUSERS_H
#define PELTOLISTUSERS_H

#include "script/PeltoScriptCommand.h"

// "users": report the known users.
class PeltoListUsers : public PeltoScriptCommand
{
public:
    PeltoListUsers();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
