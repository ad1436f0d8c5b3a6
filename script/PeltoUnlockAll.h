#ifndef PELTOUNLOCKALL_H
#define PELTOUNLOCKALL_H

#include "script/PeltoScriptCommand.h"

// "unlockall": open every message of the open conversation.
class PeltoUnlockAll : public PeltoScriptCommand
{
public:
    PeltoUnlockAll();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
