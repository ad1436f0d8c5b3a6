#include "media/DevCamera.h"

#include "app/PeltoGlobals.h"
#include "media/CameraSource.h"
#include "media/MediaMaker.h"
#include "media/MediaModule.h"
#include "media/VideoEncoder.h"

#include <QIODevice>
#include <QLabel>
#include <QPixmap>

QPointer<QLabel> DevCamera::previewLabel;

namespace {

// Rounds of draining the microphone per audio tick.
constexpr int audioRoundsPerTick = 3;
// Silence standing in for a missing microphone: 10 ms of samples per tick,
// so the sound track keeps the pace of the pictures.
constexpr int silencePerTick = 44100 * 2 * DevCamera::audioTickMs / 1000;

// The encoder comes from the media module; null when it cannot be loaded.
std::unique_ptr<VideoEncoder> makeEncoder()
{
    MediaMaker *maker = MediaModule::maker();
    return maker ? maker->videoEncoder() : nullptr;
}

} // namespace

DevCamera::DevCamera(CameraDevices &devices, int cameraIndex, const QAudioDeviceInfo &microphone,
                     Pacing pacing, QObject *parent)
    : QObject(parent)
{
    if (cameraIndex < 0 || cameraIndex >= devices.count())
        return;
    source = devices.open(cameraIndex, microphone);
    if (!source)
        return;
    encoder = makeEncoder();
    connect(source.get(), &CameraSource::frameAvailable, this, &DevCamera::onVideoFrameAvailable);
    connect(source.get(), &CameraSource::stillCaptured, this, &DevCamera::onStill);
    if (pacing == Pacing::Manual)
        return;
    audioTimer.setInterval(audioTickMs);
    connect(&audioTimer, &QTimer::timeout, this, &DevCamera::onAudioTimer);
    audioTimer.start();
    encodingTimer.setTimerType(Qt::PreciseTimer);
    encodingTimer.setInterval(encodingTickMs);
    connect(&encodingTimer, &QTimer::timeout, this, &DevCamera::onEncodingTimer);
    encodingTimer.start();
}

DevCamera::~DevCamera()
{
    shutdown();
}

void DevCamera::setCameraPreviewWidget(QWidget *widget)
{
    if (!previewLabel)
        previewLabel = qobject_cast<QLabel *>(widget);
}

void DevCamera::clearCameraPreviewWidget()
{
    previewLabel = nullptr;
}

QLabel *DevCamera::cameraPreviewWidget()
{
    return previewLabel;
}

bool DevCamera::isActive() const
{
    return source && source->isActive();
}

void DevCamera::onVideoFrameAvailable(const QImage &image, bool bottomToTop)
{
    if (!previewLabel || image.isNull())
        return;
    // Only a frame stored bottom row first is turned upright.
    const QImage upright = bottomToTop ? image.mirrored(false, true) : image;
    latest = upright.scaled(frameWidth, frameHeight, Qt::KeepAspectRatio, Qt::FastTransformation);
    // A frame that already fits comes back unscaled, sharing the source's
    // mapped memory, which is gone after this call; the encoder reads it later.
    if (latest.constBits() == image.constBits())
        latest = latest.copy();
    previewLabel->setMaximumHeight(frameHeight);
    previewLabel->setMaximumWidth(frameWidth);
    previewLabel->setPixmap(QPixmap::fromImage(latest));
}

void DevCamera::onAudioTimer()
{
    if (!source)
        return;
    QIODevice *microphone = source->microphone();
    if (!microphone)
        silenceDue += silencePerTick;
    for (int round = 0; round < audioRoundsPerTick; ++round) {
        const int missing = audioChunkBytes - audioChunk.size();
        if (microphone)
            audioChunk.append(microphone->read(missing));
        else {
            const int silence = qMin(missing, silenceDue);
            audioChunk.append(QByteArray(silence, '\0'));
            silenceDue -= silence;
        }
        if (audioChunk.size() < audioChunkBytes)
            return;
        if (encoder && audioRecording)
            encoder->writeAudio(audioChunk);
        audioChunk.clear();
    }
}

void DevCamera::onEncodingTimer()
{
    if (!videoRecording || !encoder || latest.isNull())
        return;
    ++encodingTick;
    if (encodingTick % skippedTick == 0)
        return;
    encoder->writeVideoFrame(latest);
}

bool DevCamera::startRecording(const QString &path)
{
    videoRecording = audioRecording = false;
    encoder.reset();
    removeDataFile(path);
    encoder = makeEncoder();
    if (!encoder || encoder->open(path, frameWidth, frameHeight) != 0)
        return false;
    encodingTick = 0;
    videoRecording = audioRecording = true;
    return true;
}

void DevCamera::stopRecording()
{
    videoRecording = audioRecording = false;
    // The encoder drains inline: the file is complete when close returns.
    if (encoder)
        encoder->close();
}

void DevCamera::takeSnapshot()
{
    if (!source)
        return;
    snapshotPending = true;
    source->captureStill();
}

void DevCamera::onStill(int id, const QImage &image)
{
    if (!snapshotPending)
        return;
    snapshotPending = false;
    emit snapshotTaken(id, image);
}

void DevCamera::shutdown()
{
    audioTimer.stop();
    encodingTimer.stop();
    if (!source)
        return;
    source->disconnect(this);
    source->shutdown();
    source.reset();
}
