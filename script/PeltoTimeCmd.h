#ifndef PELTOTIMECMD_H
#define PELTOTIMECMD_H

#include "script/PeltoScriptCommand.h"

#include <QElapsedTimer>

// "time": report the elapsed, local and application times.
class PeltoTimeCmd : public PeltoScriptCommand
{
public:
    PeltoTimeCmd();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;

private:
    // Restarted by every "time"; unset before the first.
    QElapsedTimer sincePrevious;
};

#endif
