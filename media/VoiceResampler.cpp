/*
 * Wraps one libswresample context that the constructor makes, convert() uses and the destructor
 * frees.
 */
#include "media/VoiceResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

VoiceResampler::VoiceResampler(int inputRate, int outputRate)
{
    if (inputRate <= 0 || outputRate <= 0)
        return;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // On failure swr_free also sets the pointer to null, which is what isValid() and convert()
    // test.
    if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, outputRate, &mono, AV_SAMPLE_FMT_S16,
                            inputRate, 0, nullptr) < 0
        || swr_init(context) < 0)
        swr_free(&context);
}

VoiceResampler::~VoiceResampler()
{
    swr_free(&context);
}

QByteArray VoiceResampler::convert(const char *input, int inputSamples, int outputSamples)
{
    if (!context || inputSamples <= 0 || outputSamples <= 0)
        return QByteArray();
    // Each mono sample takes two bytes: room for 100 samples is 200 bytes, cut to 180 below if
    // only 90 come back.
    QByteArray out(outputSamples * 2, '\0');
    auto *outData = reinterpret_cast<uint8_t *>(out.data());
    const auto *inData = reinterpret_cast<const uint8_t *>(input);
    const int got = swr_convert(context, &outData, outputSamples, &inData, inputSamples);
    if (got <= 0)
        return QByteArray();
    out.truncate(got * 2);
    return out;
}
