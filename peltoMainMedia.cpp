// Built with media.
#include "peltoMain.h"

void peltoMain::cameraSnapshot()
{
}

void peltoMain::addSnapshot(int, QImage)
{
}

void peltoMain::audioStart()
{
}

void peltoMain::audioDone(PeltoService *)
{
}

// Returns false for every device, so a caller that checks the result takes the camera as not
// started.
bool peltoMain::startCamera(int, const QAudioDeviceInfo &)
{
    return false;
}

void peltoMain::stopCamera()
{
}

void peltoMain::setCameraBrightness(int)
{
}

void peltoMain::startVideoRecording(const QString &)
{
}

// Returns 0 whatever was called before, in step with isVideoRecording, which reports that no
// recording runs.
int peltoMain::stopVideoRecording()
{
    return 0;
}

bool peltoMain::isVideoRecording() const
{
    return false;
}

// Returns false and leaves the byte array behind the pointer unwritten, so the caller finds in it
// what was there before.
bool peltoMain::createAudioRecorder(const QAudioDeviceInfo &, QByteArray *)
{
    return false;
}

void peltoMain::destroyAudioRecorder()
{
}

bool peltoMain::toggleAudioRecording()
{
    return false;
}

bool peltoMain::toggleRecordedPlayback()
{
    return false;
}

bool peltoMain::createAudioPlayer(const QAudioDeviceInfo &, const QByteArray &)
{
    return false;
}

void peltoMain::destroyAudioPlayer()
{
}

bool peltoMain::toggleAudioPlayback()
{
    return false;
}

void peltoMain::closeVideoPlayer()
{
}

void peltoMain::sendKeyVerificationVideo(PeltoCore::PeltoUser *, const QByteArray &)
{
}
