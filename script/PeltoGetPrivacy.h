/*
 * Declares an argument-free command that asks the server again on each call.
 */
#ifndef PELTOGETPRIVACY_H
#define PELTOGETPRIVACY_H

#include "script/PeltoScriptCommand.h"

// "getprivacy": fetch the privacy list.
class PeltoGetPrivacy : public PeltoScriptCommand
{
public:
    PeltoGetPrivacy();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
