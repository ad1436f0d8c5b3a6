#ifndef PELTOSAVEAUDIO_H
#define PELTOSAVEAUDIO_H

#include "script/PeltoScriptCommand.h"

// "saveaudio": write the audio of message M into a file.
class PeltoSaveAudio : public PeltoScriptCommand
{
public:
    PeltoSaveAudio();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
