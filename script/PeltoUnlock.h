/*
 * Declares a command that works on one message, chosen by its position in a conversation.
 */
#ifndef PELTOUNLOCK_H
#define PELTOUNLOCK_H

#include "script/PeltoScriptCommand.h"

// "unlock": open (unlock) message M.
class PeltoUnlock : public PeltoScriptCommand
{
public:
    PeltoUnlock();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
