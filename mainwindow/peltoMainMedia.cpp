// Built with media.
// The main window's camera, voice recorder and clip player, and the two
// sends that carry media: the recorded voice clip and the key-verification
// video.
#include "mainwindow/peltoMain.h"

#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoOutbox.h"
#include "media/CameraSource.h"
#include "media/DevCamera.h"
#include "media/VoiceCapturePort.h"
#include "media/VoiceDevices.h"
#include "media/VoiceMedia.h"
#include "media/VoicePlaybackPort.h"
#include "peltowidgets/peltoMessageBox.h"
#include "services/PeltoMsgsendService.h"
#include "session/ScrSession.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>

// Makes the camera and the voice object on first use, from device sources that can be replaced
// here, and passes the screen's requests on to them. A null camera or voice means nothing was
// opened yet. Opening the camera first closes the recorder and the player. Each send takes its
// conversation from sessionScreen, submits a service and gets it back through a queued
// serviceExecuteDone, in audioDone or keyVideoSent, which must release it.
void peltoMain::setMediaDevices(std::shared_ptr<CameraDevices> cameras,
                                std::shared_ptr<VoiceDevices> voiceDevices)
{
    cameraDevices = std::move(cameras);
    this->voiceDevices = std::move(voiceDevices);
}

int peltoMain::cameraCount() const
{
    // The default devices are filled in on the first call even though the method is const, hence
    // the cast.
    if (!cameraDevices)
        const_cast<peltoMain *>(this)->cameraDevices = std::make_shared<QtCameraDevices>();
    return cameraDevices->count();
}

VoiceMedia *peltoMain::voiceMedia()
{
    if (!voice) {
        // The devices are looked up at each open, so a test's devices set
        // after the screen was built are the ones used.
        struct Current : VoiceDevices
        {
            explicit Current(peltoMain *main)
                : main(main)
            {
            }
            VoiceDevices &devices()
            {
                // The default is made at the first open, not when voiceMedia() runs, so devices
                // set in between still win.
                if (!main->voiceDevices)
                    main->voiceDevices = std::make_shared<QtVoiceDevices>();
                return *main->voiceDevices;
            }
            std::unique_ptr<VoiceCapturePort> openInput() override { return devices().openInput(); }
            std::unique_ptr<VoicePlaybackPort> openOutput() override
            {
                return devices().openOutput();
            }
            peltoMain *main;
        };
        voice = new VoiceMedia(std::make_unique<Current>(this), this);
    }
    return voice;
}

bool peltoMain::startCamera(int cameraIndex, const QAudioDeviceInfo &audioInput)
{
    destroyAudioRecorder();
    destroyAudioPlayer();
    // An existing camera keeps the index and audio input it was built with; the arguments count
    // only after stopCamera().
    if (!camera) {
        // Called for its side effect: it fills cameraDevices, which the next line dereferences.
        cameraCount();
        camera = new DevCamera(*cameraDevices, cameraIndex, audioInput, DevCamera::Pacing::Timers,
                               this);
        connect(camera, &DevCamera::snapshotTaken, this, &peltoMain::addSnapshot);
    }
    if (camera->isActive())
        return true;
    // A camera that did not become active is deleted, so the next call builds a new one instead of
    // finding this one again.
    stopCamera();
    return false;
}

void peltoMain::stopCamera()
{
    if (!camera)
        return;
    videoRecording = false;
    camera->shutdown();
    delete camera;
    camera = nullptr;
}

void peltoMain::setCameraBrightness(int)
{
}

void peltoMain::cameraSnapshot()
{
    if (camera)
        camera->takeSnapshot();
}

void peltoMain::addSnapshot(int, QImage image)
{
    if (sessionScreen && !sessionScreen->addImageAttachment(image))
        sessionScreen->showAttachmentLimit();
}

void peltoMain::startVideoRecording(const QString &filePath)
{
    if (!camera)
        return;
    // The flag takes the camera's answer, so a recording that failed to start is not reported as
    // running.
    videoRecording = camera->startRecording(filePath);
}

int peltoMain::stopVideoRecording()
{
    if (!camera)
        return 0;
    videoRecording = false;
    camera->stopRecording();
    return 0;
}

bool peltoMain::isVideoRecording() const
{
    return videoRecording;
}

// The panel reads the clip from the recorder itself; target is not written.
bool peltoMain::createAudioRecorder(const QAudioDeviceInfo &, QByteArray *)
{
    return voiceMedia()->createAudioRecorder();
}

void peltoMain::destroyAudioRecorder()
{
    // Tests voice rather than calling voiceMedia(), so closing never creates the object just to
    // close it.
    if (voice)
        voice->destroyAudioRecorder();
}

bool peltoMain::toggleAudioRecording()
{
    return voice && voice->toggleAudioRecording();
}

bool peltoMain::toggleRecordedPlayback()
{
    return voice && voice->toggleRecordedPlayback();
}

bool peltoMain::createAudioPlayer(const QAudioDeviceInfo &, const QByteArray &clip)
{
    // A player that exists keeps its clip and the one passed in is ignored; destroyAudioPlayer()
    // must come before a change of clip.
    if (voice && voice->hasPlayer())
        return true;
    return voiceMedia()->createAudioPlayer(clip);
}

void peltoMain::destroyAudioPlayer()
{
    if (voice)
        voice->destroyAudioPlayer();
}

bool peltoMain::toggleAudioPlayback()
{
    return voice && voice->toggleAudioPlayback();
}

void peltoMain::audioStart()
{
    if (!voice || !voice->hasRecorder() || !sessionScreen)
        return;
    const QByteArray clip = voice->recordedClip();
    // No samples (an empty or failed recording) is no message.
    if (clip.isEmpty())
        return;
    // The screen's value wins; at zero or below the account default is asked for, if that function
    // is set.
    int ttl = sessionScreen->voiceClipTtl();
    if (ttl <= 0 && PeltoMsgsendService::accountDefaultTtl)
        ttl = PeltoMsgsendService::accountDefaultTtl();
    // Whole seconds are compared: with a ttl of 30, a clip of 45.9 s counts as 45 and asks, one of
    // 30.9 s counts as 30 and does not. A ttl of 0 or less never asks.
    if (ttl > 0 && ttl < int(voice->recordedSeconds()) && !confirmLongRecording())
        return;
    // Looked up after the question, so no conversation pointer is held while the box is open.
    PeltoCore::PeltoConvo *convo = sessionScreen->currentConvo();
    if (!convo)
        return;
    PeltoMsgsendService *service
        = PeltoMsgsendService::PeltoMsgsendServiceForAudio(convo, clip, qMax(ttl, 0), true);
    // Queued, so audioDone runs from this window's event loop and not inside the service's own
    // emit.
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::audioDone,
            Qt::QueuedConnection);
    connect(service, &PeltoService::networkStatusSignal, this, &peltoMain::networkStatusSignal);
    PeltoService::submit(service);
    sessionScreen->resetComposer();
}

void peltoMain::audioDone(PeltoService *svc)
{
    auto *send = qobject_cast<PeltoMsgsendService *>(svc);
    // A failure that arrives after logout is not shown, but the service is still released below.
    if (loggedIn && send && send->sendState == PeltoMsgsendService::Failed)
        showMessage(QStringLiteral("Audio send failed"));
    PeltoService::release(svc);
}

void peltoMain::sendKeyVerificationVideo(const QByteArray &video)
{
    PeltoCore::PeltoConvo *convo = sessionScreen ? sessionScreen->currentConvo() : nullptr;
    if (!convo) {
        showMessage(tr("No convos created"));
        return;
    }
    // An empty video is refused here, before any service exists, so there is nothing to release.
    if (video.isEmpty()) {
        showMessage(tr("Failure to send Key Verification Video"));
        return;
    }
    const int ttl = PeltoMsgsendService::accountDefaultTtl ? PeltoMsgsendService::accountDefaultTtl()
                                                           : 0;
    PeltoCore::PeltoAttachmentRecord record;
    record.kind = PeltoUtil::attachmentTypeForData(video);
    record.bytes = video;
    PeltoMsgsendService *service = PeltoMsgsendService::PeltoMsgsendServiceWithAttachment(
        convo, QStringLiteral("Key Verification Response"), &record, qMax(ttl, 0), false);
    // The outbox row is the GUI thread's: the completion is handled there.
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::keyVideoSent,
            Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::keyVideoSent(PeltoService *svc)
{
    auto *send = qobject_cast<PeltoMsgsendService *>(svc);
    if (loggedIn && send) {
        if (send->sendState == PeltoMsgsendService::Failed)
            emit sendMessageFailed(send->errorText);
        // The answer leaves no copy in the conversation.
        if (PeltoCore::PeltoOutbox *outbox = send->outbox())
            outbox->remove();
        // Events run while the service is still held; the release comes last because the outbox
        // was reached through it.
        QCoreApplication::processEvents();
    }
    PeltoService::release(svc);
}

// Nothing to close here, but stopMedia() calls it during logout.
void peltoMain::closeVideoPlayer()
{
}
