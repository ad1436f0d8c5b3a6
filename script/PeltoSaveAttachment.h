#ifndef PELTOSAVEATTACHMENT_H
#define PELTOSAVEATTACHMENT_H

#include "script/PeltoScriptCommand.h"

// "saveatt": write attachment A of message M into a file.
class PeltoSaveAttachment : public PeltoScriptCommand
{
public:
    PeltoSaveAttachment();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
