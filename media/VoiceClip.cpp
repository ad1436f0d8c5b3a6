/*
 * Converts voice audio between 44100 Hz captures and 8000 Hz WAV clips in 20 ms blocks. Both
 * directions go through convertBlocks(), with the block sizes swapped, and differ in that
 * fromCapture() puts a header in front of the result. The overloads without a resampler get one
 * from the media module and pass it on, or clear the output and return false when there is none.
 */
#include "media/VoiceClip.h"

#include "media/MediaMaker.h"
#include "media/MediaModule.h"
#include "media/VoiceResampler.h"

#include <QtEndian>

namespace {

void putLe32(char *at, quint32 value)
{
    qToLittleEndian<quint32>(value, at);
}

void putLe16(char *at, quint16 value)
{
    qToLittleEndian<quint16>(value, at);
}

// Converts whole blocks of blockBytes into blocks of outBlockSamples samples,
// dropping the first two converted blocks, and appends them to out.
void convertBlocks(const QByteArray &in, int blockBytes, int outBlockSamples, VoiceResampler &resampler,
                   QByteArray *out)
{
    const int blocks = in.size() / blockBytes;
    out->reserve(out->size() + qMax(0, blocks - VoiceClip::droppedBlocks) * outBlockSamples * 2);
    for (int i = 0; i < blocks; ++i) {
        // Dropped blocks are converted too, because the resampler carries its history from one
        // call to the next.
        const QByteArray converted =
            resampler.convert(in.constData() + qint64(i) * blockBytes, blockBytes / 2, outBlockSamples);
        if (i >= VoiceClip::droppedBlocks)
            out->append(converted);
    }
}

} // namespace

namespace VoiceClip {

QByteArray header(quint32 dataBytes)
{
    char p[headerSize];
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 320 bytes of samples give
    // 356.
    putLe32(p + 4, 36 + dataBytes);
    memcpy(p + 8, "WAVEfmt ", 8);
    putLe32(p + 16, 16);
    putLe16(p + 20, 1);
    putLe16(p + 22, 1);
    putLe32(p + 24, clipRate);
    // Bytes per second: 8000 samples of 2 bytes make 16000.
    putLe32(p + 28, clipRate * 2);
    putLe16(p + 32, 2);
    putLe16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    putLe32(p + 40, dataBytes);
    return QByteArray(p, headerSize);
}

std::unique_ptr<VoiceResampler> makeResampler(int inputRate, int outputRate)
{
    MediaMaker *maker = MediaModule::maker();
    return maker ? maker->voiceResampler(inputRate, outputRate) : nullptr;
}

qint64 dataSize(qint64 captureBytes)
{
    const qint64 blocks = captureBytes / captureBlockBytes;
    // A capture of 17640 bytes has 10 blocks, of which 8 are kept, giving 2560 bytes.
    return blocks > droppedBlocks ? qint64(clipBlockBytes) * (blocks - droppedBlocks) : 0;
}

bool fromCapture(const QByteArray &capture, VoiceResampler &resampler, QByteArray *clip)
{
    clip->clear();
    if (!resampler.isValid())
        return false;
    QByteArray samples;
    // Samples come first, since the header needs their final size.
    convertBlocks(capture, captureBlockBytes, clipBlockBytes / 2, resampler, &samples);
    *clip = header(quint32(samples.size()));
    clip->append(samples);
    return true;
}

bool fromCapture(const QByteArray &capture, QByteArray *clip)
{
    const std::unique_ptr<VoiceResampler> resampler = makeResampler(captureRate, clipRate);
    if (!resampler) {
        clip->clear();
        return false;
    }
    return fromCapture(capture, *resampler, clip);
}

bool toPlayback(const QByteArray &clip, VoiceResampler &resampler, QByteArray *samples)
{
    samples->clear();
    if (!resampler.isValid())
        return false;
    // A 960-byte clip has 3 blocks; the one kept becomes 882 samples, or 1764 bytes.
    convertBlocks(clip, clipBlockBytes, captureBlockBytes / 2, resampler, samples);
    return true;
}

bool toPlayback(const QByteArray &clip, QByteArray *samples)
{
    const std::unique_ptr<VoiceResampler> resampler = makeResampler(clipRate, captureRate);
    if (!resampler) {
        samples->clear();
        return false;
    }
    return toPlayback(clip, *resampler, samples);
}

} // namespace VoiceClip
