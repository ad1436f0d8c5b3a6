#ifndef PELTOTESTCMD_H
#define PELTOTESTCMD_H

#include "script/PeltoScriptCommand.h"

// "TEST [NAME ...]": records the last result as a named assertion ("PASS
// NAME" or "FAIL NAME"; the name defaults to the file and line) and keeps
// the result. Needs a login; refused, it counts as failed.
class PeltoTestCmd : public PeltoScriptCommand
{
public:
    PeltoTestCmd();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
    void refused(const QStringList &words, const QString &reason) override;

    static QString assertionName(const QStringList &words);
};

#endif
