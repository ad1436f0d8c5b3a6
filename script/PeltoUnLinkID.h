#ifndef PELTOUNLINKID_H
#define PELTOUNLINKID_H

#include "script/PeltoScriptCommand.h"

// "unlinkid": unlink an e-mail address or phone number.
class PeltoUnLinkID : public PeltoScriptCommand
{
public:
    PeltoUnLinkID();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
