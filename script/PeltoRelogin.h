#ifndef PELTORELOGIN_H
#define PELTORELOGIN_H

#include "script/PeltoScriptCommand.h"

// "relogin": renew the server session of the logged-in user.
class PeltoRelogin : public PeltoScriptCommand
{
public:
    PeltoRelogin();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
