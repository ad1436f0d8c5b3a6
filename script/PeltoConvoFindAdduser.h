#ifndef PELTOCONVOFINDADDUSER_H
#define PELTOCONVOFINDADDUSER_H

#include "script/PeltoScriptCommand.h"

// "adduser": add a user ID to the find.
class PeltoConvoFindAdduser : public PeltoScriptCommand
{
public:
    PeltoConvoFindAdduser();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
