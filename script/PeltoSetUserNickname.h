#ifndef PELTOSETUSERNICKNAME_H
#define PELTOSETUSERNICKNAME_H

#include "script/PeltoScriptCommand.h"

// "setnickname": set the nickname of user U.
class PeltoSetUserNickname : public PeltoScriptCommand
{
public:
    PeltoSetUserNickname();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
