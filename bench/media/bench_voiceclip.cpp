// Voice clip conversion figures: both run on the GUI thread when a recording
// ends and when a received clip is played. A 30-second capture (2,646,000
// bytes at 44.1 kHz) to a clip, and that clip back to 44.1 kHz, in ms each
// (best and median of 21 runs).

#include "media/VoiceClip.h"
#include "testlib/LinkedMediaMaker.h"

#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

QByteArray capture(qint64 bytes)
{
    QByteArray out(int(bytes), '\0');
    auto *samples = reinterpret_cast<qint16 *>(out.data());
    for (qint64 i = 0; i < bytes / 2; ++i)
        samples[i] = qint16(10000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100));
    return out;
}

template <typename F>
void report(const char *name, F run)
{
    QVector<double> ms;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        ms.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-36s best %7.2f ms   median %7.2f ms\n", name, ms.first(), ms.at(ms.size() / 2));
}

} // namespace

int main()
{
    installLinkedMediaMaker();
    const QByteArray thirtySeconds = capture(2646000);
    QByteArray clip;
    QByteArray played;
    report("30 s capture -> clip", [&] { VoiceClip::fromCapture(thirtySeconds, &clip); });
    report("30 s clip -> 44.1 kHz playback", [&] { VoiceClip::toPlayback(clip, &played); });
    std::printf("clip %d bytes, playback %d bytes\n", clip.size(), played.size());
    return 0;
}
