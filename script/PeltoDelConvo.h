#ifndef PELTODELCONVO_H
#define PELTODELCONVO_H

#include "script/PeltoScriptCommand.h"

// "delconvo": delete conversation C of the list.
class PeltoDelConvo : public PeltoScriptCommand
{
public:
    PeltoDelConvo();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
