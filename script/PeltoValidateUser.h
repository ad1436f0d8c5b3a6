#ifndef PELTOVALIDATEUSER_H
#define PELTOVALIDATEUSER_H

#include "script/PeltoScriptCommand.h"

// "validate": validate a user ID with the server and store the user.
class PeltoValidateUser : public PeltoScriptCommand
{
public:
    PeltoValidateUser();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
