#ifndef PELTOMSGATTACH_H
#define PELTOMSGATTACH_H

#include "script/PeltoScriptCommand.h"

// "attach": add a file as an attachment to compose.
class PeltoMsgAttach : public PeltoScriptCommand
{
public:
    PeltoMsgAttach();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
