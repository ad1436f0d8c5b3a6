/*
 * Declares an argument-free command whose result is the outcome of one request to the server.
 */
#ifndef PELTOFETCHBACKUP_H
#define PELTOFETCHBACKUP_H

#include "script/PeltoScriptCommand.h"

// "fetchbackup": fetch the contact backup.
class PeltoFetchBackup : public PeltoScriptCommand
{
public:
    PeltoFetchBackup();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
