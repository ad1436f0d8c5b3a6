#ifndef PELTOLOGOUT_H
#define PELTOLOGOUT_H

#include "script/PeltoScriptCommand.h"

// "logout": close the open conversation, drop the conversation list and log out.
class PeltoLogout : public PeltoScriptCommand
{
public:
    PeltoLogout();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
