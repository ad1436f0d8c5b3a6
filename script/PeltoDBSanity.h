#ifndef PELTODBSANITY_H
#define PELTODBSANITY_H

#include "script/PeltoScriptCommand.h"

// "sanity": count rows and look for orphans in the database.
class PeltoDBSanity : public PeltoScriptCommand
{
public:
    PeltoDBSanity();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
