#ifndef PELTODISPCONVO_H
#define PELTODISPCONVO_H

#include "script/PeltoScriptCommand.h"

// "dispconvo": report the messages of the open conversation.
class PeltoDispConvo : public PeltoScriptCommand
{
public:
    PeltoDispConvo();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
