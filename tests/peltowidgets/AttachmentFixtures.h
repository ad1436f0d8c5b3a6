#pragma once

// Small media files for the attachment slots, made by the ffmpeg tool at test
// time in a temporary folder that lives as long as the object.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class AttachmentFixtures
{
public:
    // av.mp4 (H.264 + AAC), silent.mp4 (no sound), mpeg4.avi, picture.png;
    // made once, then cached. Empty on failure.
    QByteArray fixture(const QString &name)
    {
        if (made.contains(name))
            return made.value(name);
        const QStringList picture = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.4"};
        const QStringList sound = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.4"};
        const QStringList h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
        QStringList arguments = {"-v", "error", "-y"};
        if (name == QLatin1String("av.mp4"))
            arguments << picture << sound << h264 << QStringList{"-c:a", "aac", "-shortest"};
        else if (name == QLatin1String("silent.mp4"))
            arguments << picture << h264 << "-an";
        else if (name == QLatin1String("mpeg4.avi"))
            arguments << picture << QStringList{"-c:v", "mpeg4", "-an"};
        else if (name == QLatin1String("picture.png"))
            arguments << QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"};
        else
            return QByteArray();
        arguments << path(name);
        QProcess process;
        process.start(QStringLiteral("ffmpeg"), arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return QByteArray();
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        made.insert(name, file.readAll());
        return made.value(name);
    }
    QString path(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QHash<QString, QByteArray> made;
};
