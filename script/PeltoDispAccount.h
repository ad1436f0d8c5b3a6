#ifndef PELTODISPACCOUNT_H
#define PELTODISPACCOUNT_H

#include "script/PeltoScriptCommand.h"

// "dispaccount": report the account's device list.
class PeltoDispAccount : public PeltoScriptCommand
{
public:
    PeltoDispAccount();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
