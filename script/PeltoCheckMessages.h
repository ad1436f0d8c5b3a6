/*
 * Takes no arguments and sets no requirement flags; each run submits one receive service.
 */
#ifndef PELTOCHECKMESSAGES_H
#define PELTOCHECKMESSAGES_H

#include "script/PeltoScriptCommand.h"

// "check": check for new messages.
class PeltoCheckMessages : public PeltoScriptCommand
{
public:
    PeltoCheckMessages();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
