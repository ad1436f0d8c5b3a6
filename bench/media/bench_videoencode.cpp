// Encoding figures for recorded video messages: 600 synthetic 480x270
// pictures through VideoEncoder (on this thread, as the camera's timer
// does) beside the ffmpeg tool encoding the same raw pictures with the same
// H.264 settings and one thread. Prints pictures per second for both, their
// ratio, and the 99th percentile of one picture's encode time beside the
// 33 ms camera tick.

#include "media/VideoEncoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int W = 480;
constexpr int H = 270;
constexpr int pictures = 600;

// Draws picture i with a gradient that shifts by one each time, so successive pictures differ.
// Format_RGB32 lies in memory as B, G, R, A on a little-endian machine, which is what lets main
// write the pixels out unchanged as bgra.
QImage picture(int i)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = qRgb((x + i) & 255, (y * 2) & 255, (x ^ y) & 255);
    }
    // The bar moves 7 pixels per picture and wraps at 420, so it stays inside the 480 pixels:
    // picture 59 puts it at 413, picture 60 at 0 again.
    QPainter(&image).fillRect((i * 7) % (W - 60), 40, 60, 120, Qt::white);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // All pictures are made before any timing, which keeps drawing out of the figures. At 480 *
    // 270 * 4 = 518,400 bytes each, 600 of them take about 311 MB in memory and as much again on
    // disk.
    std::vector<QImage> frames;
    QFile raw(dir.filePath("frames.bgra"));
    if (!raw.open(QIODevice::WriteOnly))
        return 1;
    for (int i = 0; i < pictures; ++i) {
        frames.push_back(picture(i));
        raw.write(reinterpret_cast<const char *>(frames.back().constBits()),
                  frames.back().sizeInBytes());
    }
    // Closing flushes buffered data, so the file is complete before ffmpeg reads it.
    raw.close();

    VideoEncoder encoder;
    if (encoder.open(dir.filePath("ours.mp4"), W, H) != 0)
        return 1;
    std::vector<double> each;
    QElapsedTimer total;
    total.start();
    for (const QImage &frame : frames) {
        QElapsedTimer one;
        one.start();
        encoder.writeVideoFrame(frame);
        each.push_back(one.nsecsElapsed() / 1e6);
    }
    // Closing counts towards the total but not towards any single picture's time.
    encoder.close();
    const double oursMs = total.nsecsElapsed() / 1e6;

    QProcess ffmpeg;
    QElapsedTimer tool;
    tool.start();
    // Raw video has no header, so the options before -i must describe it exactly. The size is
    // written out here and has to change together with W and H.
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "480x270",
                  "-r", "30", "-i", dir.filePath("frames.bgra"), "-c:v", "libx264", "-preset",
                  "veryfast", "-b:v", "30000", "-maxrate", "30000", "-minrate", "100",
                  "-bufsize", "1000000", "-g", "120", "-keyint_min", "25", "-refs", "6",
                  "-threads", "1", "-pix_fmt", "yuv420p", "-an", dir.filePath("tool.mp4")});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const double toolMs = tool.nsecsElapsed() / 1e6;

    std::sort(each.begin(), each.end());
    // With 600 sorted times the index is 594, so five pictures come after it in the order.
    const double p99 = each[size_t(each.size() * 0.99)];
    std::printf("pictures: %d at %dx%d\n", pictures, W, H);
    std::printf("ours:   %.0f ms, %.1f pictures/s\n", oursMs, pictures * 1000 / oursMs);
    std::printf("ffmpeg: %.0f ms, %.1f pictures/s (process start included)\n", toolMs,
                pictures * 1000 / toolMs);
    std::printf("time ratio ours/ffmpeg: %.2fx\n", oursMs / toolMs);
    std::printf("per picture: median %.2f ms, p99 %.2f ms, max %.2f ms (tick 33 ms)\n",
                each[each.size() / 2], p99, each.back());
    return 0;
}
