/*
 * Lists users and their apps from the database, with one heading per resolved user.
 */
#ifndef PELTODISPAPPS_H
#define PELTODISPAPPS_H

#include "script/PeltoScriptCommand.h"

// "apps": report the users' devices.
class PeltoDispApps : public PeltoScriptCommand
{
public:
    PeltoDispApps();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
