#ifndef VOICECLIP_H
#define VOICECLIP_H

// The voice clip a voice message carries: a 44-byte WAV header (PCM, mono,
// 8000 Hz, 16 bits) and the samples. Captures are mono 16-bit at 44100 Hz.
// Both conversions are pure functions, run on the caller's thread.

#include <QByteArray>

#include <memory>

class VoiceResampler;

namespace VoiceClip {

constexpr int captureRate = 44100;
constexpr int clipRate = 8000;
constexpr int headerSize = 44;
// 20 ms: 882 samples at 44100 Hz become 160 samples at 8000 Hz.
constexpr int captureBlockBytes = 1764;
constexpr int clipBlockBytes = 320;
// The first two blocks only fill the converter's history and are not kept.
constexpr int droppedBlocks = 2;

// The WAV header for dataBytes bytes of samples.
QByteArray header(quint32 dataBytes);

// A resampler between the rates, from the media module (MediaModule); null
// when the module cannot be loaded.
std::unique_ptr<VoiceResampler> makeResampler(int inputRate, int outputRate);

// Bytes of samples a capture of captureBytes gives: 320 x (N - 2) for N whole
// blocks when N > 2, else 0.
qint64 dataSize(qint64 captureBytes);

// Turns a 44.1 kHz capture into a clip. False, and *clip empty, when the
// resampler is not valid (or, without one given, cannot be made). The header announces the samples actually written.
bool fromCapture(const QByteArray &capture, VoiceResampler &resampler, QByteArray *clip);
bool fromCapture(const QByteArray &capture, QByteArray *clip);

// Turns a clip into 44.1 kHz samples to play. The header is not read: the
// first two 320-byte blocks (header included) are dropped, and a trailing
// partial block too. False, and *samples empty, without a valid resampler.
bool toPlayback(const QByteArray &clip, VoiceResampler &resampler, QByteArray *samples);
bool toPlayback(const QByteArray &clip, QByteArray *samples);

} // namespace VoiceClip

#endif
