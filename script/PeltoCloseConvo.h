/*
 * Detaches the console from the message list before the state lets go of the conversation.
 */
#ifndef PELTOCLOSECONVO_H
#define PELTOCLOSECONVO_H

#include "script/PeltoScriptCommand.h"

// "closeconvo": close the open conversation.
class PeltoCloseConvo : public PeltoScriptCommand
{
public:
    PeltoCloseConvo();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
