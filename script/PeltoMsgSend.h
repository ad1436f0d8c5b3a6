#ifndef PELTOMSGSEND_H
#define PELTOMSGSEND_H

#include "script/PeltoScriptCommand.h"

// "send": send the message being composed.
class PeltoMsgSend : public PeltoScriptCommand
{
public:
    PeltoMsgSend();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
