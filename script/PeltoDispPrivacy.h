#ifndef PELTODISPPRIVACY_H
#define PELTODISPPRIVACY_H

#include "script/PeltoScriptCommand.h"

// "dispprivacy": report the users of the privacy list.
class PeltoDispPrivacy : public PeltoScriptCommand
{
public:
    PeltoDispPrivacy();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
