#ifndef VOICEAUDIOFORMAT_H
#define VOICEAUDIOFORMAT_H

// The sample format of voice capture and voice playback.

#include <QAudioFormat>

namespace VoiceAudioFormat {

// Mono, signed 16-bit little-endian PCM at the given rate.
inline QAudioFormat mono16(int rate)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

} // namespace VoiceAudioFormat

#endif
