#ifndef CAMERASOURCE_H
#define CAMERASOURCE_H

// The camera and microphone DevCamera draws from: live frames, stills on
// request and a pull-mode microphone. QtCameraDevices opens Qt Multimedia's
// camera; tests open a synthetic source they drive themselves.
//
// Threads: GUI thread only; frames and stills are emitted on the GUI thread.

#include <QAudioDeviceInfo>
#include <QImage>
#include <QObject>

#include <memory>

class QIODevice;

class CameraSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // The camera runs and delivers frames.
    virtual bool isActive() const = 0;
    // Asks for a still picture; it comes back through stillCaptured.
    virtual void captureStill() = 0;
    // Mono signed 16-bit samples at 44100 Hz; null when no microphone started.
    virtual QIODevice *microphone() = 0;
    // Stops camera and microphone; no frames after it.
    virtual void shutdown() = 0;

signals:
    // image is valid only during the emission. bottomToTop: the frame's scan
    // lines run from the bottom of the picture up.
    void frameAvailable(const QImage &image, bool bottomToTop);
    void stillCaptured(int id, const QImage &image);
};

class CameraDevices
{
public:
    virtual ~CameraDevices() = default;
    virtual int count() const = 0;
    // Null for an index out of range.
    virtual std::unique_ptr<CameraSource> open(int index, const QAudioDeviceInfo &microphone) = 0;
};

class QtCameraDevices : public CameraDevices
{
public:
    int count() const override;
    std::unique_ptr<CameraSource> open(int index, const QAudioDeviceInfo &microphone) override;
};

#endif
