#ifndef VOICEPLAYBACKPORT_H
#define VOICEPLAYBACKPORT_H

// A speaker that plays mono signed 16-bit samples at 44100 Hz read from a
// device given at start. It says how far it got (notify) and when the
// samples ran out (idle). The Qt Multimedia port is QtVoicePlayback; tests
// put a port in its place that reads as far as they tell it.
//
// Threads: GUI thread only; notify() and idle() are emitted on the GUI thread.

#include <QAudio>
#include <QAudioDeviceInfo>
#include <QObject>

class QAudioOutput;
class QIODevice;

class VoicePlaybackPort : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts reading from source at its current position; false when the
    // output does not start.
    virtual bool start(QIODevice *source) = 0;
    virtual void stop() = 0;

signals:
    void notify();
    void idle();
};

class QtVoicePlayback : public VoicePlaybackPort
{
    Q_OBJECT

public:
    explicit QtVoicePlayback(const QAudioDeviceInfo &device, QObject *parent = nullptr);
    ~QtVoicePlayback() override;
    bool start(QIODevice *source) override;
    void stop() override;

private:
    void stateChanged(QAudio::State state);

    QAudioOutput *output = nullptr;
};

#endif
