/*
 * Removes one message, picked by its position, from the conversation that is open.
 */
#ifndef PELTODELMESSAGE_H
#define PELTODELMESSAGE_H

#include "script/PeltoScriptCommand.h"

// "delmsg": delete message M.
class PeltoDelMessage : public PeltoScriptCommand
{
public:
    PeltoDelMessage();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
