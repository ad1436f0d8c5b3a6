// Built with media.
// The camera view of the message page (photo, video of at most 30 s), the
// voice panel's set-up, and the video answer to a key verification request.
#include "session/ScrSession.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoGlobals.h"
#include "forms/ui_ScrSession.h"
#include "media/DevCamera.h"
#include "media/VoiceMedia.h"
#include "media/VoicePanel.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/ScrSessionKeyValidation.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace {

constexpr int videoFeatureBit = 1 << 20;
// The literal "0:30" in onCamera and onRecordVideo shows this same limit, so the two have to
// change together.
constexpr int recordSeconds = 30;
// Counts ticks of videoTimer, which runs every 33 ms: 30 ticks take 990 ms, close to one second.
constexpr int ticksPerSecond = 30;
// The highest frame number, giving 60 frames (0 to 59). As 60 is a multiple of ticksPerSecond, the
// wrap does not disturb the count of seconds: frames 30 and 0 each mark one. recIcons needs an
// entry for each frame.
constexpr int tickWrap = 59;
// A recording can be stopped from the 45th tick on (about 1.5 s).
constexpr int stopEnabledAfter = 44;
constexpr int cameraSettleMs = 500;
constexpr int hintSeconds = 5;

// Pads the seconds to two digits: 30 gives "0:30", 5 gives "0:05" and 65 gives "1:05".
QString minutesSeconds(int secs)
{
    return QStringLiteral("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10, QLatin1Char('0'));
}

// Waits about half a second while still handling events, so the preview can come up and the window
// stays responsive. Other handlers, including clicks, can therefore run before this returns.
void settleCamera()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < cameraSettleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

int showBox(QWidget *parent, const QString &title, const QString &text)
{
    peltoMessageBox box(parent, 0, 420);
    if (!title.isEmpty())
        box.setTitle(title);
    box.setText(text, Qt::AutoText);
    // A free function has no tr() of its own, so the context is named to find the same
    // translations as the class.
    box.addButton(QCoreApplication::translate("ScrSession", "&Ok"), 1);
    return box.exec();
}

} // namespace

// Builds the voice panel and ties it to this screen. It needs the form and main to be in place,
// since the panel takes its widgets from the first and its VoiceMedia from the second.
void ScrSession::setupMediaDevices()
{
    DevCamera::setCameraPreviewWidget(ui->cameraViewWidget);
    const VoicePanelWidgets w = VoicePanelWidgets::fromForm(*ui);
    // The screen's own connections drive the buttons (onRecord, recording,
    // playback).
    voicePanel = new VoicePanel(w, main->voiceMedia(), this, VoicePanel::Buttons::LeftToOwner);
    // Clears the way before the voice panel opens: playback ends, the camera and its tick stop,
    // and the microphone animation goes back to its first picture.
    connect(voicePanel, &VoicePanel::aboutToOpen, this, [this]() {
        playerDone();
        main->stopCamera();
        videoTimer.stop();
        ui->videoStatus->setText(QString());
        ui->videoStatus1->setText(QString());
        ui->videoRecordButton->setIcon(QIcon(QStringLiteral(":/images/record_new")));
        micFrame = 0;
    });
    connect(voicePanel, &VoicePanel::stopReceivedClip, this, &ScrSession::playerDone);
    connect(voicePanel, &VoicePanel::showError, this, &ScrSession::showError);
    connect(voicePanel, &VoicePanel::disableComposeTools, this, &ScrSession::disableComposeTools);
    connect(voicePanel, &VoicePanel::enableComposeTools, this, &ScrSession::enableComposeTools);
    connect(voicePanel, &VoicePanel::micAnimation, this, [this](bool running) {
        if (running)
            micAniTimer.start();
        else
            micAniTimer.stop();
    });
    connect(voicePanel, &VoicePanel::scroll, this, &ScrSession::scroll);
    connect(voicePanel, &VoicePanel::sendClip, main, &SessionScreenHost::audioStart);
    connect(main->voiceMedia(), &VoiceMedia::playerPos, this, &ScrSession::playerPos);
    connect(main->voiceMedia(), &VoiceMedia::playerDone, this, &ScrSession::playerDone);
}

QString ScrSession::recordingPath() const
{
    return dataDirectory + QStringLiteral("/peltoVideo.mp4");
}

// Works as a toggle: with the camera view open, a second call leaves it. The camera is started
// before anything on the screen changes, so a failure shows a message and leaves the conversation
// as it was.
void ScrSession::onCamera()
{
    if (ui->cameraFrame->isVisible()) {
        onBackToConvoButtonClicked();
        return;
    }
    const int cameras = main->cameraCount();
    if (cameras == 0) {
        showError(tr("No camera device available."));
        return;
    }
    if (!main->startCamera(cameraIndex, QAudioDeviceInfo::defaultInputDevice())) {
        showError(tr("Could not start camera.  Please make sure your camera is working "
                     "properlyand no other applications are using it."));
        return;
    }
    disableCaptureButtons();
    // The voice recorder and player are torn down before the camera view takes over, and an open
    // voice pop-up goes with them.
    main->destroyAudioRecorder();
    main->destroyAudioPlayer();
    if (voicePanel)
        voicePanel->deletePopup();
    ui->videoStatus->setText(QStringLiteral("0:30"));
    // A recording cancelled in an earlier view left these off.
    ui->snapshotButton->setEnabled(true);
    ui->videoRecordButton->setEnabled(true);
    ui->cameraFrame->show();
    ui->audioFrame->hide();
    ui->messageFrame->show();
    ui->msgControls->show();
    ui->lvMessages->hide();
    ui->cancel1->show();
    ui->spacer1->show();
    processing = false;
    if (cameraIndex >= cameras)
        cameraIndex = 0;
    settleCamera();
    showCameraHint();
}

// Lays a half-transparent text over the preview and notes when it is due to go. onSnapshot and the
// start of a recording remove it earlier.
void ScrSession::showCameraHint()
{
    delete popup;
    // A pop-up's own span, measured as the tick measures it: the steady clock.
    popupExpiry = steadySeconds() + hintSeconds;
    QWidget *view = ui->cameraViewWidget;
    auto *hint = new QWidget(view->parentWidget());
    hint->setObjectName(QStringLiteral("cameraHint"));
    hint->setStyleSheet(QStringLiteral(
        "* {color: rgba(255, 255, 255, 255); background-color: black; border: 0px; margin: 0px;}"));
    hint->setWindowFlags(Qt::Popup);
    hint->setAttribute(Qt::WA_ShowWithoutActivating);
    hint->setMinimumSize(view->size());
    hint->setMaximumSize(view->size());
    auto *layout = new QVBoxLayout;
    auto *label = new QLabel(hint);
    label->setStyleSheet(QStringLiteral("background-color: rgba(0,0,0, 128);"));
    label->setText(tr("Take a photo or record a video when you're ready!"));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(label);
    layout->setAlignment(Qt::AlignCenter);
    hint->setLayout(layout);
    // This replaces the whole flag set, so the Popup type given above is gone and the hint is an
    // ordinary child of the preview's parent. That is why view->pos() fits as its position.
    // Changing the flags also hides a widget, so show() has to come later.
    hint->setWindowFlags(Qt::FramelessWindowHint);
    hint->setAttribute(Qt::WA_TranslucentBackground);
    hint->move(view->pos());
    hint->show();
    hint->raise();
    popup = hint;
}

void ScrSession::onSnapshot()
{
    delete popup;
    popupExpiry = 0;
    main->cameraSnapshot();
}

// One button starts and stops. onVideoTimer also calls this when the time is up, and then the
// recording branch below does the stopping.
void ScrSession::onRecordVideo()
{
    if (!(main->featureFlags() & videoFeatureBit)) {
        showError(tr("no video support in this release"));
        return;
    }
    const QString path = recordingPath();
    if (main->isVideoRecording()) {
        videoFrame = 0;
        processing = true;
        ui->videoRecordButton->setEnabled(false);
        ui->videoStatus->setText(tr("Processing Video"));
        // The recording has to be stopped before the file is used for the thumbnail and the
        // attachment further down.
        main->stopVideoRecording();
        videoTimer.stop();
        processing = false;
        ui->videoStatus->setText(QStringLiteral("0:30"));
        ui->videoStatus1->setText(QString());
        ui->videoRecordButton->setIcon(QIcon(QStringLiteral(":/images/record_new")));
        ui->videoRecordButton->setEnabled(true);
        // The view stays open: a photo can follow the video.
        ui->snapshotButton->setEnabled(true);
        const QFileInfo file(path);
        // Taken while the file still has its recording name, because attachRecordedVideo renames
        // or deletes it.
        const QImage thumbnail = QFileIconProvider()
                                     .icon(file)
                                     .pixmap(88, 44, QIcon::Normal, QIcon::Off)
                                     .toImage();
        // False means only that no slot was free. Other failures have shown their own box and
        // return true, so the user does not get two messages.
        if (!attachRecordedVideo(thumbnail, file))
            showAttachmentLimit();
        ui->msgControls->setEnabled(true);
        ui->msgInfo->setEnabled(true);
        ui->message->setEnabled(true);
        return;
    }
    // Each recording uses the same path, so a leftover file is removed first and cannot be taken
    // for the new one.
    if (QFile::exists(path))
        removeDataFile(path);
    ui->videoRecordButton->setIcon(QIcon(QStringLiteral(":/images/record_new")));
    main->startVideoRecording(path);
    ui->snapshotButton->setEnabled(false);
    // Stays off until onVideoTimer turns it on again at the 45th tick, which keeps a double click
    // from ending the recording at once.
    ui->videoRecordButton->setEnabled(false);
    ui->msgInfo->setEnabled(false);
    ui->message->setEnabled(false);
    ui->msgControls->setEnabled(false);
    delete popup;
    popupExpiry = 0;
    videoFrame = 0;
    processing = false;
    videoTimer.start(33);
    secondsLeft = recordSeconds;
    // The first tick is run by hand. The timer cannot fire before secondsLeft is set, as its
    // events wait for the event loop.
    onVideoTimer();
}

// Advances the button picture on each tick and the countdown on each 30th. With 30 seconds left,
// tick 30 shows 0:30, tick 60 shows 0:29 and tick 900 shows 0:01, after about 29.7 s.
void ScrSession::onVideoTimer()
{
    const int before = videoFrame;
    if (++videoFrame > tickWrap)
        videoFrame = 0;
    if (before == stopEnabledAfter)
        ui->videoRecordButton->setEnabled(true);
    ui->videoRecordButton->setIcon(recIcons[videoFrame]);
    if (processing && videoFrame % 5 == 0)
        ui->videoStatus1->setText(QString(videoFrame % 4, QLatin1Char('.')));
    if (!main->isVideoRecording() || videoFrame % ticksPerSecond != 0)
        return;
    ui->videoStatus->setText(minutesSeconds(secondsLeft));
    // Compares before decrementing: when 0:01 has just been shown the value was 1, so this tick
    // stops the recording through onRecordVideo.
    if (secondsLeft-- == 1)
        onRecordVideo();
}

// Moves the recording into the first free slot. Returns false only if there is none; a file that
// is too large is reported here and counts as handled.
bool ScrSession::attachRecordedVideo(const QImage &thumbnail, const QFileInfo &file)
{
    // A recording that is refused goes at once, before the box that says
    // so: nothing offers it again, and it is a copy of what the camera saw.
    const int slot = firstEmptySlot();
    if (slot < 0) {
        removeDataFile(file.absoluteFilePath());
        return false;
    }
    // The same send sizes as every other attachment.
    if (!fitsSendLimit(file)) {
        removeDataFile(file.absoluteFilePath());
        showAttachmentTooLarge();
        return true;
    }
    AttachmentWidget *widget = attachments[slot];
    widget->setIcon(QPixmap::fromImage(thumbnail));
    // Each slot gets its own name, so slot 0 uses myVideo1.mp4. This frees the recording path for
    // the next video without overwriting one held by another slot.
    const QString target = file.absolutePath() + QStringLiteral("/myVideo%1.mp4").arg(slot + 1);
    if (QFile::exists(target))
        removeDataFile(target);
    // Not moved, it cannot be loaded either: the slot deletes only its own
    // file.
    if (!QFile::rename(file.absoluteFilePath(), target))
        removeDataFile(file.absoluteFilePath());
    widget->setFileName(QString());
    widget->setTempFilePath(target);
    QString error;
    if (widget->loadFile(error)) {
        widget->setEmpty(false);
        widget->show();
        checkAvailable();
    } else {
        showBox(this, tr("Invalid Attachment"), error);
    }
    return true;
}

// Leaves the camera view and brings the message list back. resetCaptureArea also empties the three
// attachment slots.
void ScrSession::onBackToConvoButtonClicked()
{
    main->stopCamera();
    videoTimer.stop();
    ui->videoStatus->setText(QString());
    ui->videoStatus1->setText(QString());
    delete popup;
    popupExpiry = 0;
    resetCaptureArea();
    ui->cameraFrame->hide();
    ui->lvMessages->show();
    ui->cancel1->hide();
    ui->spacer1->hide();
}

// Cancels whichever capture is on show, looking at the voice frame first. With neither visible,
// only the cancel control is put away.
void ScrSession::cancelAV()
{
    if (ui->audioFrame->isVisible()) {
        cancelRecord();
        return;
    }
    if (ui->cameraFrame->isVisible()) {
        if (main->isVideoRecording()) {
            videoTimer.stop();
            // The recording is stopped before its file is deleted, so the recorder is no longer
            // writing to it.
            main->stopVideoRecording();
        }
        if (QFile::exists(recordingPath()))
            removeDataFile(recordingPath());
        onBackToConvoButtonClicked();
        enableComposeTools();
        return;
    }
    ui->cancel1->hide();
    ui->spacer1->hide();
}

void ScrSession::stopAllMedia()
{
    // playerDone uses the delegate without a check, so it may be called only once that exists.
    if (messageListDelegate)
        playerDone();
    if (main->isVideoRecording()) {
        videoTimer.stop();
        main->stopVideoRecording();
    }
    main->stopCamera();
    cancelRecord();
    if (QFile::exists(recordingPath()))
        removeDataFile(recordingPath());
}

void ScrSession::onCameraBrightnessSliderValueChanged(int value)
{
    main->setCameraBrightness(value);
}

void ScrSession::onProcessFinished(int)
{
}

// Nothing changes unless the tips box is answered with 1. Then the screen is expanded and the key
// video page takes over.
void ScrSession::startKeyVideo(PeltoCore::PeltoMessage *request)
{
    if (ScrSessionKeyValidation::showVideoKeyTips(main->currentScreen()) != 1)
        return;
    if (!isExpanded())
        expand();
    // Remembered before showContentPage switches pages; afterwards the current widget would be the
    // key video page itself.
    returnPage = ui->contentStack->currentWidget();
    keyValidation = new ScrSessionKeyValidation(ui, main, request);
    // Cancel and accept end in the same handler. Both are connected before startCapture, so a
    // result that comes at once is not lost.
    connect(keyValidation, &ScrSessionKeyValidation::userCancel, this,
            &ScrSession::keyValidateOnCancel);
    connect(keyValidation, &ScrSessionKeyValidation::userAccept, this,
            &ScrSession::keyValidateOnCancel);
    showContentPage(ui->keyVideoPage);
    setFriendsButtonActive(false);
    setOptionsButtonActive(false);
    setNewMessageButtonActive(false);
    keyValidation->startCapture();
}
