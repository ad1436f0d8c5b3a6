#ifndef PELTOMSGSETTTL_H
#define PELTOMSGSETTTL_H

#include "script/PeltoScriptCommand.h"

// "msgttl": set the destruct time to compose.
class PeltoMsgSetTTL : public PeltoScriptCommand
{
public:
    PeltoMsgSetTTL();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
