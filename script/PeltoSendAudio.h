#ifndef PELTOSENDAUDIO_H
#define PELTOSENDAUDIO_H

#include "script/PeltoScriptCommand.h"

// "sendaudio": send a voice clip read from a file as a voice message of the
// open conversation, with the staged time to live. Runs in the console thread.
class PeltoSendAudio : public PeltoScriptCommand
{
public:
    PeltoSendAudio();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;

    // Whether the bytes are a voice clip: a 44-byte WAV header announcing
    // PCM, one channel, 8000 Hz, 16 bits, and at least one sample after it.
    static bool isVoiceClip(const QByteArray &bytes);
};

#endif
