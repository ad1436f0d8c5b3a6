#ifndef PELTOCONVOFINDSHOWUSER_H
#define PELTOCONVOFINDSHOWUSER_H

#include "script/PeltoScriptCommand.h"

// "showuser": report the user IDs of the find.
class PeltoConvoFindShowuser : public PeltoScriptCommand
{
public:
    PeltoConvoFindShowuser();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
