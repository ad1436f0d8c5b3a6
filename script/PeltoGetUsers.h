#ifndef PELTOGETUSERS_H
#define PELTOGETUSERS_H

#include "script/PeltoScriptCommand.h"

// "getusers": fetch the user list once.
class PeltoGetUsers : public PeltoScriptCommand
{
public:
    PeltoGetUsers();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
