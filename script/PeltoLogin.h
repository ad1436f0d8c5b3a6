#ifndef PELTOLOGIN_H
#define PELTOLOGIN_H

#include "script/PeltoScriptCommand.h"

// "login": log in to "$userid" with "$password".
class PeltoLogin : public PeltoScriptCommand
{
public:
    PeltoLogin();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
