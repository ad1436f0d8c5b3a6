#ifndef PELTOMSGTEXT_H
#define PELTOMSGTEXT_H

#include "script/PeltoScriptCommand.h"

// "msgtext": set the text to compose.
class PeltoMsgText : public PeltoScriptCommand
{
public:
    PeltoMsgText();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
