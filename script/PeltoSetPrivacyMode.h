#ifndef PELTOSETPRIVACYMODE_H
#define PELTOSETPRIVACYMODE_H

#include "script/PeltoScriptCommand.h"

// "privmode": switch the privacy list to block or allow mode.
class PeltoSetPrivacyMode : public PeltoScriptCommand
{
public:
    PeltoSetPrivacyMode();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
