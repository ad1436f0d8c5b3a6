#pragma once

// Test signals for voice clips: a generated sine and a frequency measure.

#include <QByteArray>
#include <QtGlobal>

#include <cmath>

namespace VoiceTest {

// A sine of the given frequency as mono 16-bit samples.
inline QByteArray sine(double hertz, int rate, qint64 bytes, double startPhase = 0)
{
    QByteArray out(int(bytes), '\0');
    auto *samples = reinterpret_cast<qint16 *>(out.data());
    for (qint64 i = 0; i < bytes / 2; ++i)
        samples[i] = qint16(10000 * std::sin(startPhase + 2 * M_PI * hertz * double(i) / rate));
    return out;
}

// The frequency of a mono 16-bit signal by its rising zero crossings.
inline double frequency(const QByteArray &pcm, int rate)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const int count = pcm.size() / 2;
    int first = -1;
    int last = -1;
    int crossings = 0;
    for (int i = 1; i < count; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    if (crossings == 0)
        return 0;
    return double(crossings) * rate / double(last - first);
}

} // namespace VoiceTest
