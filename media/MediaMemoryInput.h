#ifndef MEDIAMEMORYINPUT_H
#define MEDIAMEMORYINPUT_H

// A demuxer that reads a media file held in memory. FFmpeg reads through our
// read and seek callbacks over our own copy of the bytes, so it never owns or
// replaces them, and it can seek (an MP4 whose index sits at the end needs
// that). Nothing named inside the media is ever opened: every nested open
// (playlists, external references, image sequences) is refused.
//
// Not a QObject; used by one thread at a time.

#include <QByteArray>

struct AVFormatContext;
struct AVIOContext;

class MediaMemoryInput
{
public:
    MediaMemoryInput() = default;
    ~MediaMemoryInput();
    MediaMemoryInput(const MediaMemoryInput &) = delete;
    MediaMemoryInput &operator=(const MediaMemoryInput &) = delete;

    // Opens the bytes and reads the stream information. With a format name the
    // container is forced, otherwise it is probed from the bytes; still-picture
    // containers are refused. A previous input is closed first.
    bool open(const QByteArray &bytes, const char *forcedFormat = nullptr);
    void close();

    AVFormatContext *format() const { return formatContext; }

    // The first stream of the given AVMediaType, -1 when there is none.
    int firstStream(int mediaType) const;

private:
    static int readPacket(void *opaque, unsigned char *buf, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    QByteArray data;
    qint64 position = 0;
    AVIOContext *io = nullptr;
    AVFormatContext *formatContext = nullptr;
};

#endif
