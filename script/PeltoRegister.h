#ifndef PELTOREGISTER_H
#define PELTOREGISTER_H

#include "script/PeltoScriptCommand.h"

// "register": register a new account for "$userid" with "$password".
class PeltoRegister : public PeltoScriptCommand
{
public:
    PeltoRegister();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
