#ifndef PELTOOPENMSG_H
#define PELTOOPENMSG_H

#include "script/PeltoScriptCommand.h"

// "openmsg": select message M for the "$message" variables.
class PeltoOpenMsg : public PeltoScriptCommand
{
public:
    PeltoOpenMsg();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
