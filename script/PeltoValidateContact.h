/*
 * Declares a command that picks its user by index from the console's local contact list.
 */
#ifndef PELTOVALIDATECONTACT_H
#define PELTOVALIDATECONTACT_H

#include "script/PeltoScriptCommand.h"

// "valcontact": validate local contact i.
class PeltoValidateContact : public PeltoScriptCommand
{
public:
    PeltoValidateContact();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
