#ifndef PELTOMSGSETDEFAULTTTL_H
#define PELTOMSGSETDEFAULTTTL_H

#include "script/PeltoScriptCommand.h"

// "default-ttl": store the account's default destruct time.
class PeltoMsgSetDefaultTTL : public PeltoScriptCommand
{
public:
    PeltoMsgSetDefaultTTL();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
