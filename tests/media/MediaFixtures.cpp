#include "MediaFixtures.h"

#include <QFile>
#include <QMap>
#include <QProcess>

namespace {

const QStringList testPicture = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1"};
const QStringList testSound = {"-f", "lavfi", "-i", "sine=frequency=1000:duration=1"};
const QStringList h264 = {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-pix_fmt", "yuv420p"};

QStringList operator+(QStringList a, const char *b)
{
    a << QString::fromLatin1(b);
    return a;
}

QStringList recipe(const QString &name)
{
    if (name == "av.mp4") // B-frames, AAC, index at the end
        return testPicture + testSound + h264 + QStringList{"-c:a", "aac", "-shortest"};
    if (name == "faststart.mp4") // index at the start
        return testPicture + testSound + h264 + QStringList{"-c:a", "aac", "-shortest", "-movflags", "+faststart"};
    if (name == "silent.mp4")
        return testPicture + h264 + "-an";
    if (name == "sound.m4a")
        return testSound + QStringList{"-c:a", "aac"};
    if (name == "padded.mp4") // rows not a multiple of the alignment
        return QStringList{"-f", "lavfi", "-i", "testsrc=size=318x238:rate=25:duration=1"} + h264 + "-an";
    if (name == "portrait.mp4")
        return QStringList{"-f", "lavfi", "-i", "testsrc=size=180x320:rate=25:duration=1"} + h264 + "-an";
    if (name == "wide.mp4") // taller than our cap allows in the other side
        return QStringList{"-f", "lavfi", "-i", "testsrc=size=9000x16:rate=5:duration=0.2"} + h264 + "-an";
    if (name == "mpeg4.avi")
        return testPicture + QStringList{"-c:v", "mpeg4", "-an"};
    // Small ones for the mutation loop.
    const QStringList smallPicture = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.6"};
    const QStringList smallSound = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.6"};
    if (name == "small-start.mp4")
        return smallPicture + smallSound + h264 + QStringList{"-c:a", "aac", "-shortest", "-movflags", "+faststart"};
    if (name == "small-end.mp4")
        return smallPicture + smallSound + h264 + QStringList{"-c:a", "aac", "-shortest"};
    if (name == "small.avi")
        return smallPicture + QStringList{"-c:v", "mpeg4", "-an"};
    if (name == "slow.mp4") // one picture every two seconds: the rate truncates to 0
        return QStringList{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=1/2:duration=4"} + h264 + "-an";
    if (name == "picture.png")
        return QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"};
    return {};
}

bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

} // namespace

MediaFixtures::MediaFixtures() = default;

QByteArray MediaFixtures::make(const QString &name, const QStringList &arguments)
{
    const QString file = path(name);
    if (!QFile::exists(file)) {
        QStringList args{"-v", "error", "-nostdin", "-y"};
        args << arguments << file;
        if (!run(QStringLiteral("ffmpeg"), args))
            return {};
    }
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray MediaFixtures::fixture(const QString &name)
{
    if (name == "rotate90.mp4") {
        // The rotation goes in on a stream copy, as a phone's file carries it.
        // This tool's version stores the tag's angle the other way round on a
        // copy: 270 here makes the display matrix of a quarter turn clockwise,
        // which is what a phone's "rotate" = 90 means (and what the tool then
        // shows).
        if (fixture("silent.mp4").isEmpty())
            return {};
        return make(name, {"-i", path("silent.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=270"});
    }
    const QStringList args = recipe(name);
    return args.isEmpty() ? QByteArray() : make(name, args);
}

int MediaFixtures::countFrames(const QString &name)
{
    QByteArray out;
    if (!run(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                         path(name)},
             &out))
        return -1;
    return out.trimmed().split(',').first().toInt();
}

QImage MediaFixtures::firstFrameRgb(const QString &name, int width, int height, bool autorotate)
{
    QByteArray raw;
    QStringList args{"-v", "error", "-nostdin"};
    if (!autorotate)
        args << "-noautorotate";
    args << "-i" << path(name) << "-frames:v" << "1" << "-f" << "rawvideo" << "-pix_fmt" << "rgb24" << "-";
    if (!run(QStringLiteral("ffmpeg"), args, &raw)
        || raw.size() != width * height * 3)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        memcpy(image.scanLine(y), raw.constData() + y * width * 3, size_t(width) * 3);
    return image;
}
