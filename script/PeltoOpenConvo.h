#ifndef PELTOOPENCONVO_H
#define PELTOOPENCONVO_H

#include "script/PeltoScriptCommand.h"

// "openconvo": open conversation C of the list.
class PeltoOpenConvo : public PeltoScriptCommand
{
public:
    PeltoOpenConvo();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
