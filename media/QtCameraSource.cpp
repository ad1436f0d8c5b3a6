/*
 * Lists the system's cameras and runs one of them together with a microphone. The constructor
 * starts both at once; viewfinder frames and stills then leave through the CameraSource signals,
 * while sound is pulled from the device that the audio input returns. shutdown() ends all of it
 * and nulls the camera and audio pointers, which the other methods test.
 */
#include "media/QtCameraSource.h"

#include "media/VideoSurface.h"
#include "media/VoiceAudioFormat.h"

#include <QAudioInput>
#include <QCameraImageCapture>
#include <QCameraInfo>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// 6144 bytes are 3072 mono 16-bit samples, about 70 ms at 44100 Hz.
constexpr int audioBufferBytes = 6144;
// Time the camera gets to unload before its objects go.
constexpr int unloadMs = 120;
constexpr int captureRate = 44100;

} // namespace

std::function<QAudioFormat(const QAudioDeviceInfo &, const QAudioFormat &)> QtCameraSource::offeredFormat =
    [](const QAudioDeviceInfo &device, const QAudioFormat &wanted) { return device.nearestFormat(wanted); };

QAudioInput *QtCameraSource::openMicrophone(const QAudioDeviceInfo &device, QObject *parent)
{
    const QAudioFormat wanted = VoiceAudioFormat::mono16(captureRate);
    if (device.isNull() || offeredFormat(device, wanted) != wanted)
        return nullptr;
    return new QAudioInput(device, wanted, parent);
}

int QtCameraDevices::count() const
{
    return QCameraInfo::availableCameras().size();
}

std::unique_ptr<CameraSource> QtCameraDevices::open(int index, const QAudioDeviceInfo &microphone)
{
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    // The list is read afresh, so an index taken from an earlier count() may no longer exist; that
    // gives null.
    if (index < 0 || index >= cameras.size())
        return nullptr;
    return std::make_unique<QtCameraSource>(cameras.at(index), microphone);
}

QtCameraSource::QtCameraSource(const QCameraInfo &device, const QAudioDeviceInfo &microphone,
                               QObject *parent)
    : CameraSource(parent)
    , camera(new QCamera(device, this))
    , imageCapture(new QCameraImageCapture(camera, this))
    , surface(new VideoSurface(this))
{
    imageCapture->setCaptureDestination(QCameraImageCapture::CaptureToBuffer);
    camera->setCaptureMode(QCamera::CaptureStillImage);
    camera->setViewfinder(surface);
    connect(surface, &VideoSurface::videoFrameAvailable, this, &CameraSource::frameAvailable);
    connect(imageCapture, &QCameraImageCapture::imageCaptured, this,
            &CameraSource::stillCaptured);
    camera->start();

    // Without a microphone in that format the recording gets silence.
    audioInput = openMicrophone(microphone, this);
    if (audioInput) {
        // The buffer size only takes effect when set before start().
        audioInput->setBufferSize(audioBufferBytes);
        audioSource = audioInput->start();
    }
}

QtCameraSource::~QtCameraSource()
{
    shutdown();
}

bool QtCameraSource::isActive() const
{
    return camera && camera->state() == QCamera::ActiveState;
}

void QtCameraSource::captureStill()
{
    if (imageCapture)
        imageCapture->capture();
}

// May be called again, as the destructor does: the null pointers make a second call do nothing.
void QtCameraSource::shutdown()
{
    if (audioInput) {
        audioInput->stop();
        delete audioInput;
        audioInput = nullptr;
        audioSource = nullptr;
    }
    if (!camera)
        return;
    // Cut the signals first, since the wait below runs the event loop and would still deliver
    // frames and stills.
    disconnect(surface, nullptr, this, nullptr);
    camera->disconnect();
    camera->stop();
    camera->unload();
    QElapsedTimer waited;
    waited.start();
    // Unloading needs events to be processed, so this loop runs them instead of sleeping; other
    // slots of the program can run meanwhile.
    while (waited.elapsed() < unloadMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    imageCapture->cancelCapture();
    // The capture object works on the camera, so it goes first.
    delete imageCapture;
    imageCapture = nullptr;
    delete camera;
    camera = nullptr;
    surface->stop();
}
