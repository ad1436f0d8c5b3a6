#ifndef PELTOLINKID_H
#define PELTOLINKID_H

#include "script/PeltoScriptCommand.h"

// "linkid": link an e-mail address or phone number to the account.
class PeltoLinkID : public PeltoScriptCommand
{
public:
    PeltoLinkID();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
