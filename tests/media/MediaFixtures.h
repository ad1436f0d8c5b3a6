#ifndef MEDIAFIXTURES_H
#define MEDIAFIXTURES_H

// Small media files made by the ffmpeg command-line tool at test time, in a
// temporary folder that lives as long as the object.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class MediaFixtures
{
public:
    MediaFixtures();

    // Runs ffmpeg with the arguments (output last, named in the folder) and
    // returns the file's bytes; empty on failure.
    QByteArray make(const QString &name, const QStringList &arguments);
    // The named fixture; see the table in the .cpp. Made once, then cached.
    QByteArray fixture(const QString &name);
    QString path(const QString &name) const { return dir.filePath(name); }

    // ffprobe's count of decoded video frames.
    int countFrames(const QString &name);
    // The first picture as the tool converts it to rgb24, turned as the tool
    // shows it or as stored.
    QImage firstFrameRgb(const QString &name, int width, int height, bool autorotate = false);

private:
    QTemporaryDir dir;
};

#endif
