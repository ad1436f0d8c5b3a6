/*
 * Prints the contact list kept in the console state, with positions counted from 0.
 */
#ifndef PELTODISPCONTACTS_H
#define PELTODISPCONTACTS_H

#include "script/PeltoScriptCommand.h"

// "dispcontacts": report the local contacts.
class PeltoDispContacts : public PeltoScriptCommand
{
public:
    PeltoDispContacts();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
