#ifndef PELTONEWMSG_H
#define PELTONEWMSG_H

#include "script/PeltoScriptCommand.h"

// "newmsg": build the message to send.
class PeltoNewmsg : public PeltoScriptCommand
{
public:
    PeltoNewmsg();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
