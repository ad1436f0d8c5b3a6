#ifndef DEVRECORD_H
#define DEVRECORD_H

// Records a voice message: captures mono 16-bit samples at 44100 Hz from the
// microphone and, when the capture ends, turns it into a voice clip (see
// VoiceClip). Before the clip is sent the capture can be heard through the
// default speaker.
//
// The position (audioPos) and the length limit count the audio actually
// captured: the bytes the microphone wrote, however late its notifications
// come. A capture keeps at most maxSeconds; at that length the position says
// so and whatever comes later is not kept.
//
// States: idle, recording, recorded, playing locally. toggleRecording moves
// idle or recorded to recording (the earlier capture is discarded) and
// recording to recorded; togglePlayback moves recorded to playing and back.
//
// Threads: GUI thread only; the ports deliver notify and idle there.

#include <QBuffer>
#include <QByteArray>
#include <QObject>

#include <memory>

class VoiceCapturePort;
class VoiceDevices;
class VoicePlaybackPort;

class DevRecord : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxSeconds = 30;

    // Null when there is no microphone, it does not start, or no clip could
    // be written (no resampler): nothing can be recorded then.
    static std::unique_ptr<DevRecord> create(VoiceDevices &devices);
    ~DevRecord() override;

    // Returns whether a capture runs afterwards.
    bool toggleRecording();
    void startRecording();
    void finishRecording();
    // Ends playback and capture (the clip is written).
    void stop();
    // Returns whether the capture now plays.
    bool togglePlayback();
    void stopPlayback();

    double recordedSeconds() const;
    bool isRecording() const { return recording; }
    // The clip of the last finished capture; empty before one.
    const QByteArray &clip() const { return clipBytes; }

signals:
    // Whole seconds of the capture, or of the local playback.
    void audioPos(uint secs);
    // Local playback reached the end.
    void playbackDone();

private:
    DevRecord(VoiceDevices &devices, std::unique_ptr<VoiceCapturePort> input);
    void update();
    void captured();
    void playerState();
    void releaseOutput();

    VoiceDevices &devices;
    std::unique_ptr<VoiceCapturePort> input;
    std::unique_ptr<VoicePlaybackPort> localOutput;
    QByteArray captureBytes;
    QBuffer captureBuffer;
    qint64 recordedBytes = 0;
    uint shownSeconds = 0;
    bool recording = false;
    bool playing = false;
    QByteArray clipBytes;
};

#endif
