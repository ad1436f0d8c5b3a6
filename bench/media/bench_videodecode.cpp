// Decodes 10-second 1080p and 720p H.264 files made by the ffmpeg tool, with
// our decoder (to RGB888 images) and with `ffmpeg -benchmark` (to rgb24, the
// same single decoding thread), and prints frames per second and their ratio.
// Then times a thumbnail: open, first picture, scaled to 88x44.
//
// Usage: bench_videodecode [seconds=10]

#include "media/VideoDecoder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs the ffmpeg tool to its end and tells whether it succeeded. On failure its error text goes
// to stderr and stderrOut is left untouched, so callers may read stderrOut only after true.
bool runTool(const QStringList &args, QByteArray *stderrOut = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    // The limit is ten minutes. waitForFinished also returns false when the process could not be
    // started, so a machine without ffmpeg ends up here too.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    if (stderrOut)
        *stderrOut = p.readAllStandardError();
    return true;
}

// Gives back the whole file, or an empty array on failure, which main takes as its sign to stop.
// The file also stays on disk, because toolSeconds decodes it by path while VideoDecoder reads
// these bytes.
QByteArray makeVideo(const QString &path, const QString &size, int seconds)
{
    if (!runTool({"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc2=size=%1:rate=30:duration=%2").arg(size).arg(seconds), "-c:v",
                  "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path}))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Seconds of wall time the tool reports for decoding to rgb24 and discarding.
double toolSeconds(const QString &path)
{
    QByteArray err;
    // The first -threads applies to the input's decoder, the second to the output. There is no "-v
    // error" here: it would silence the benchmark line that is parsed below.
    if (!runTool({"-nostdin", "-benchmark", "-threads", "1", "-i", path, "-threads", "1",
                  "-filter_threads", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", "/dev/null"},
                 &err))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("rtime=([0-9.]+)s")).match(QString::fromLatin1(err));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

void benchDecode(const char *label, const QString &path, const QByteArray &bytes)
{
    QElapsedTimer timer;
    timer.start();
    VideoDecoder decoder;
    if (!decoder.openFromMemory(bytes)) {
        std::printf("%s: does not open\n", label);
        return;
    }
    int frames = 0;
    QImage image;
    // Either call returning false ends the loop, so only pictures that really reached the image
    // are counted.
    while (decoder.seekNextFrame() && decoder.getFrame(image))
        ++frames;
    const double ours = timer.nsecsElapsed() / 1e9;
    const double tool = toolSeconds(path);
    // The ratio compares times, so below 1 means our decoder was faster: 0.4 s against 0.5 s gives
    // 0.80x.
    std::printf("%s: %d pictures; ours %.3f s = %.1f fps; ffmpeg -benchmark %.3f s = %.1f fps; ratio %.2fx\n",
                label, frames, ours, frames / ours, tool, frames / tool, ours / tool);
}

// Each of the 15 rounds opens a new decoder, so every sample carries the full opening cost. A
// failure in any round returns without printing a figure.
void benchThumbnail(const char *label, const QByteArray &bytes)
{
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        VideoDecoder decoder;
        QImage image;
        if (!decoder.openFromMemory(bytes) || !decoder.seekNextFrame() || !decoder.getFrame(image))
            return;
        // The aspect ratio is kept, so 88x44 is a bounding box: a 1920x1080 picture is limited by
        // its height and comes out about 78x44.
        const QImage thumb = image.scaled(88, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (thumb.isNull())
            return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s thumbnail (open, first picture, 88x44): median %.1f ms, best %.1f ms\n", label,
                ms[ms.size() / 2], ms.front());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, which qMax raises to 1 second.
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    struct Case { const char *label; const char *size; };
    for (const Case &c : {Case{"1080p", "1920x1080"}, Case{"720p", "1280x720"}}) {
        const QString path = dir.filePath(QStringLiteral("%1.mp4").arg(QLatin1String(c.label)));
        const QByteArray bytes = makeVideo(path, QString::fromLatin1(c.size), seconds);
        if (bytes.isEmpty())
            return 1;
        benchDecode(c.label, path, bytes);
        benchThumbnail(c.label, bytes);
    }
    return 0;
}
