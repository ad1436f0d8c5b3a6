#ifndef VOICERESAMPLER_H
#define VOICERESAMPLER_H

// Converts mono signed 16-bit samples from one rate to another with
// libswresample, block by block; the filter keeps its history from one block
// to the next. Not a QObject; used on whatever thread owns it. Built into the
// media module (MediaMaker): the members the program calls are virtual.

#include <QByteArray>

struct SwrContext;

class VoiceResampler
{
public:
    VoiceResampler(int inputRate, int outputRate);
    virtual ~VoiceResampler();
    VoiceResampler(const VoiceResampler &) = delete;
    VoiceResampler &operator=(const VoiceResampler &) = delete;

    // False when FFmpeg could not make the converter; convert() then returns nothing.
    bool isValid() const { return context != nullptr; }

    // Converts inputSamples samples and returns at most outputSamples samples
    // (fewer while the filter is still filling).
    virtual QByteArray convert(const char *input, int inputSamples, int outputSamples);

private:
    SwrContext *context = nullptr;
};

#endif
