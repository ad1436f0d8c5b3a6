#ifndef QTCAMERASOURCE_H
#define QTCAMERASOURCE_H

// The product's camera source: a Qt Multimedia camera with the viewfinder
// surface, still capture to a buffer, and the microphone in pull mode.
//
// Threads: GUI thread only.

#include "media/CameraSource.h"

#include <QCamera>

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

private:
    QCamera *camera = nullptr;
    QCameraImageCapture *imageCapture = nullptr;
    VideoSurface *surface = nullptr;
    QAudioInput *audioInput = nullptr;
    QIODevice *audioSource = nullptr;
};

#endif
