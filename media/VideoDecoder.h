#ifndef VIDEODECODER_H
#define VIDEODECODER_H

// Reads a video held in memory with FFmpeg and hands out its pictures one
// after another, in presentation order, as RGB888 images. Used for playback
// (VideoPlayback) and for the first picture of an attached video.
//
// Not a QObject; one thread at a time uses an instance. Built into the media
// module (MediaMaker): the members the program calls are virtual.

#include "media/MediaMemoryInput.h"

#include <QByteArray>
#include <QImage>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class VideoDecoder
{
public:
    // Largest picture side we decode; larger videos do not open.
    static constexpr int maxPictureSide = 8192;

    VideoDecoder();
    virtual ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Opens the video (closing one already open). False for anything that is
    // not a video we can decode: no video stream, no decoder, pictures larger
    // than maxPictureSide.
    virtual bool openFromMemory(const QByteArray &bytes);
    bool isOpen() const { return open; }

    // Decodes the next picture into the current picture. False at the end
    // (after the decoder's delayed pictures) or on failure; the current
    // picture is then no longer valid.
    virtual bool seekNextFrame();

    // Copies the current picture; returns whether it is valid.
    virtual bool getFrame(QImage &image) const;

    virtual void close();

    // Stream facts read by the player; meaningful while open.
    int audioStreamIndex() const { return audioStream; }
    qint64 frameRate() const { return framesPerSecond; }
    int rotation() const { return rotationDegrees; }
    double duration() const { return durationSeconds; }
    int timeBaseNum() const { return timeBase[0]; }
    int timeBaseDen() const { return timeBase[1]; }
    // In stream time base; 0 when the container does not tell.
    qint64 streamDuration() const { return streamLength; }
    // The current picture's presentation time and duration (stream time base).
    qint64 lastPts() const { return pictureTime; }
    qint64 lastDuration() const { return pictureDuration; }

private:
    bool openDecoder();
    bool receivePicture();
    bool convertPicture();
    static int readRotation(const void *stream);

    MediaMemoryInput input;
    int videoStream = -1;
    int audioStream = -1;
    AVCodecContext *codecContext = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;
    bool draining = false;

    qint64 framesPerSecond = 30;
    int rotationDegrees = 0;
    double durationSeconds = 0;
    int timeBase[2] = {1, 1};
    qint64 streamLength = 0;
    qint64 pictureTime = 0;
    qint64 pictureDuration = 0;

    QImage picture;
    bool pictureValid = false;
    bool open = false;
};

#endif
