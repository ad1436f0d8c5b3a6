#ifndef DEVCAMERA_H
#define DEVCAMERA_H

// One camera and its microphone for the session screen's camera view and
// the key-verification recorder: a live picture in the preview label,
// stills on request (snapshotTaken) and recordings written by a
// VideoEncoder. Frames are scaled into 480x270; a 33 ms timer hands the
// newest one to the encoder (one tick in 99 skipped, so 29.997 pictures a
// second match the file's 1/30 s), a 10 ms timer moves the microphone's
// samples in 2048-byte chunks.
//
// Threads: GUI thread only; the encoder runs inline in the timer slots.

#include <QAudioDeviceInfo>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class CameraDevices;
class CameraSource;
class QLabel;
class QWidget;
class VideoEncoder;

class DevCamera : public QObject
{
    Q_OBJECT

public:
    static constexpr int frameWidth = 480;
    static constexpr int frameHeight = 270;
    static constexpr int audioChunkBytes = 2048;
    static constexpr int audioTickMs = 10;
    static constexpr int encodingTickMs = 33;
    static constexpr int skippedTick = 99;

    // Timers off: the owner calls onAudioTimer and onEncodingTimer itself.
    enum class Pacing { Timers, Manual };

    // Without a camera at the index the object has no camera, microphone or
    // timers.
    DevCamera(CameraDevices &devices, int cameraIndex, const QAudioDeviceInfo &microphone,
              Pacing pacing = Pacing::Timers, QObject *parent = nullptr);
    ~DevCamera() override;

    // The label that shows the camera picture. A second set without a clear
    // in between leaves the first label.
    static void setCameraPreviewWidget(QWidget *widget);
    static void clearCameraPreviewWidget();
    static QLabel *cameraPreviewWidget();

    // The camera runs and delivers frames.
    bool isActive() const;
    bool hasCamera() const { return source != nullptr; }

    // Records into the file (an earlier file of that name in the data
    // directory is deleted first); false when the file cannot be opened.
    bool startRecording(const QString &path);
    // Finishes the file; the encoder stays until the next start.
    void stopRecording();
    bool isRecording() const { return videoRecording; }
    void takeSnapshot();
    void shutdown();
    void setBrightness(int) {}

    VideoEncoder *currentEncoder() const { return encoder.get(); }
    QImage latestFrame() const { return latest; }

public slots:
    void onVideoFrameAvailable(const QImage &image, bool bottomToTop);
    void onAudioTimer();
    void onEncodingTimer();

signals:
    void snapshotTaken(int id, const QImage &image);

private:
    void onStill(int id, const QImage &image);

    static QPointer<QLabel> previewLabel;

    std::unique_ptr<CameraSource> source;
    std::unique_ptr<VideoEncoder> encoder;
    QImage latest;
    QByteArray audioChunk;
    int silenceDue = 0;
    QTimer audioTimer;
    QTimer encodingTimer;
    bool videoRecording = false;
    bool audioRecording = false;
    bool snapshotPending = false;
    unsigned encodingTick = 0;
};

#endif
