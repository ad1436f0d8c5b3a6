#ifndef QTCAMERASOURCE_H
#define QTCAMERASOURCE_H

// The product's camera source: a Qt Multimedia camera with the viewfinder
// surface, still capture to a buffer, and the microphone in pull mode.
//
// Threads: GUI thread only.

#include "media/CameraSource.h"

#include <QAudioFormat>
#include <QCamera>

#include <functional>

class QAudioInput;
class QCameraImageCapture;
class VideoSurface;

class QtCameraSource : public CameraSource
{
    Q_OBJECT

public:
    QtCameraSource(const QCameraInfo &device, const QAudioDeviceInfo &microphone,
                   QObject *parent = nullptr);
    ~QtCameraSource() override;

    bool isActive() const override;
    void captureStill() override;
    QIODevice *microphone() override { return audioSource; }
    void shutdown() override;

    // The microphone in the format DevCamera reads (mono signed 16-bit at
    // 44100 Hz), not started; null when the device offers another format,
    // whose samples would be read as noise.
    static QAudioInput *openMicrophone(const QAudioDeviceInfo &device, QObject *parent);
    // The device's nearest format to the one asked for; replaced by tests.
    static std::function<QAudioFormat(const QAudioDeviceInfo &, const QAudioFormat &)> offeredFormat;

private:
    QCamera *camera = nullptr;
    QCameraImageCapture *imageCapture = nullptr;
    VideoSurface *surface = nullptr;
    QAudioInput *audioInput = nullptr;
    QIODevice *audioSource = nullptr;
};

#endif
