#ifndef VOICECAPTUREPORT_H
#define VOICECAPTUREPORT_H

// A microphone that writes mono signed 16-bit samples at 44100 Hz into a
// device given at start, and says so about once a second (notify). The Qt
// Multimedia port is QtVoiceCapture; tests put a port in its place that is
// fed blocks of samples.
//
// Threads: GUI thread only; notify() is emitted on the GUI thread.

#include <QAudioDeviceInfo>
#include <QObject>

class QAudioInput;
class QIODevice;

class VoiceCapturePort : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts writing into sink; false when the input does not start.
    virtual bool start(QIODevice *sink) = 0;
    virtual void stop() = 0;

signals:
    void notify();
};

class QtVoiceCapture : public VoiceCapturePort
{
    Q_OBJECT

public:
    explicit QtVoiceCapture(const QAudioDeviceInfo &device, QObject *parent = nullptr);
    ~QtVoiceCapture() override;
    bool start(QIODevice *sink) override;
    void stop() override;

private:
    QAudioInput *input = nullptr;
};

#endif
