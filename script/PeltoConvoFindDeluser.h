#ifndef PELTOCONVOFINDDELUSER_H
#define PELTOCONVOFINDDELUSER_H

#include "script/PeltoScriptCommand.h"

// "deluser": take a user ID out of the find.
class PeltoConvoFindDeluser : public PeltoScriptCommand
{
public:
    PeltoConvoFindDeluser();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
