#ifndef PELTORESENDALL_H
#define PELTORESENDALL_H

#include "script/PeltoScriptCommand.h"

// "resendall": send every unsent message again.
class PeltoResendAll : public PeltoScriptCommand
{
public:
    PeltoResendAll();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
