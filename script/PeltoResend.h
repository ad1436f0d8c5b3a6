#ifndef PELTORESEND_H
#define PELTORESEND_H

#include "script/PeltoScriptCommand.h"

// "resend": send unsent message M again.
class PeltoResend : public PeltoScriptCommand
{
public:
    PeltoResend();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
