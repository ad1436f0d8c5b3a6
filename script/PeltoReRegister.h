#ifndef PELTOREREGISTER_H
#define PELTOREREGISTER_H

#include "script/PeltoScriptCommand.h"

// "reregister": register this device for the existing account "$userid".
class PeltoReRegister : public PeltoScriptCommand
{
public:
    PeltoReRegister();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
