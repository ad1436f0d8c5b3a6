#ifndef VIDEOENCODER_H
#define VIDEOENCODER_H

// Writes a recorded video message: an MP4 file (whatever the file name's
// extension) with one H.264 video stream of 480x270 pictures, one every
// 1/30 s, and one mono 44100 Hz AAC stream, built with FFmpeg. The camera
// feeds it pictures from its 33 ms timer and 1024-sample chunks from its
// 10 ms timer; every call encodes inline in the caller's thread.
//
// Not a QObject; used by one thread only (the GUI thread). Built into the
// media module (MediaMaker): the members the program calls are virtual.

#include <QByteArray>
#include <QImage>
#include <QString>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;
struct SwrContext;
struct SwsContext;

class VideoEncoder
{
public:
    static constexpr int audioBitRate = 64000;
    static constexpr int videoBitRate = 30000;
    static constexpr int audioSampleRate = 44100;
    static constexpr int framesPerSecond = 30;

    VideoEncoder();
    // Finishes a file still open, so an encoder dropped mid-recording leaves
    // a playable file and no FFmpeg state behind.
    virtual ~VideoEncoder();
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;

    // 0 when the file is ready to take pictures, 1 when not. An encoder is
    // opened once. The two last arguments have no effect.
    virtual int open(const QString &path, int width, int height, int = 0, int = 0);
    bool isOpen() const { return opened; }

    // Encodes one picture; FFmpeg's result (negative on an encoding error).
    // A picture of another size is fitted, centred, on black.
    virtual int writeVideoFrame(const QImage &image);
    // Encodes one audio frame from the start of a chunk of mono signed
    // 16-bit samples; a chunk shorter than one frame is ignored.
    virtual void writeAudio(const QByteArray &chunk);
    // Drains both encoders, writes the trailer and closes the file.
    virtual void close();

    // Bytes of samples one audio frame takes (2048 for AAC).
    int audioChunkBytes() const { return samplesPerFrame * 2; }
    int picturesWritten() const { return frameCounter; }
    int audioFramesWritten() const { return audioFrames; }
    int lastResult() const { return result; }
    QImage latestImage() const { return latest; }

private:
    bool openVideo();
    bool openAudio();
    void fillPicture(AVFrame *picture, const QImage &image);
    int drain(AVCodecContext *codec, AVStream *stream, bool countPictures);
    void release();

    int width = 0;
    int height = 0;
    QByteArray fileName;
    AVFormatContext *output = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVCodecContext *videoCodec = nullptr;
    AVCodecContext *audioCodec = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *picture = nullptr;
    SwsContext *scaler = nullptr;
    SwrContext *converter = nullptr;
    qint64 nextPicture = 0;
    qint64 nextSample = 0;
    int frameCounter = 0;
    int audioFrames = 0;
    int samplesPerFrame = 0;
    int result = 0;
    bool opened = false;
    QImage latest;
};

#endif
