#ifndef AUDIOPLAYBACK_H
#define AUDIOPLAYBACK_H

// The sound thread of a playing video: decodes the MP4's first audio stream,
// converts it to mono 16-bit at the stream's rate (or, when the device does
// not take that, at 48000 or 44100 Hz) and writes it to the audio output; a
// device that takes none of these plays no sound. The first frame written starts the player's picture clock.
//
// The object lives on the GUI thread (owned by its VideoPlayer); run()
// executes on its own thread, which also creates, uses and deletes the audio
// output. The destructor ends the thread.

#include "media/MediaMemoryInput.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>
#include <QThread>

#include <atomic>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
class QAudioOutput;
class QIODevice;
class VideoPlayer;

class AudioPlayback : public QThread
{
    Q_OBJECT

public:
    AudioPlayback(VideoPlayer *player, const QByteArray &bytes, const QAudioDeviceInfo &device);
    ~AudioPlayback() override;

    // An audio stream that can be decoded and converted was found.
    bool hasAudio() const { return audioStream >= 0 && converter; }
    // ... and there is a device to play it on.
    bool canPlay() const { return hasAudio() && !device.isNull(); }
    double duration() const { return audioDuration; }
    // The format written to the device.
    QAudioFormat outputFormat() const { return format; }

    // The device's nearest format to the one asked for; replaced by tests.
    static std::function<QAudioFormat(const QAudioDeviceInfo &, const QAudioFormat &)> offeredFormat;
    // Starts the thread at time-critical priority.
    void begin();

protected:
    void run() override;

private:
    bool openDecoder();
    int playableRate() const;
    bool openConverter(int rate);
    bool playFrame(QIODevice *out);
    bool writeAll(QIODevice *out, const char *bytes, qint64 size);
    void finish();

    VideoPlayer *player;
    QAudioDeviceInfo device;
    QAudioFormat format;
    QAudioOutput *output = nullptr;
    MediaMemoryInput input;
    AVCodecContext *codecContext = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwrContext *converter = nullptr;
    QByteArray converted;
    int audioStream = -1;
    int outputRate = 0;
    std::atomic<bool> running{false};
    qint64 framesPlayed = 0;
    double audioDuration = 0;
};

#endif
