/*
 * Walks the user through one recording: startCapture() shows the camera picture and a hint,
 * onStartRecordVideo() starts the recording and videoTimer, and onVideoTimer() changes the prompts
 * step by step until it calls onStopRecordVideo(). That loads the finished file into the video
 * widget; then onAccept() sends it, onReset() returns to the record button, and onCancel() also
 * stops the camera. Both timers count in tickCounter, so it is zeroed before either starts. The
 * prompts lie in a single overlay, which removeOverlay() must take down before showKeyPanel()
 * builds the next.
 */
#include "session/ScrSessionKeyValidation.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoLocalTime.h"
#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoMessage.h"
#include "db/PeltoUser.h"
#include "forms/ui_KeyValueForm.h"
#include "forms/ui_ScrSession.h"
#include "media/DevCamera.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/peltoMessageBox.h"
#include "peltowidgets/peltoScreen.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QLabel>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QVBoxLayout>

namespace {

// 30 ticks of 33 ms make a step of 990 ms, so the 20 steps from 0 to 19 take about 19.8 seconds.
constexpr int tickMs = 33;
constexpr int ticksPerStep = 30;
// The counter runs from 0 to 59; the wrap to 0 stands for tick 60, so steps fall on 30 and 0 in
// turn.
constexpr int tickWrap = 59;
constexpr int cameraSettleMs = 500;
// Steps 6 to 18 show groups 0 to 12; moving either limit changes how much of the key is shown.
constexpr int keyPanelStep = 6;
constexpr int lastKeyStep = 18;
// The display shows this less the step: 19 at step 0, 1 at step 18.
constexpr int countdownFrom = 19;

const char overlayStyle[] =
    "* {color: rgba(255, 255, 255, 255); background-color: black; border: 0px; margin: 0px;}";
const char overlayLabelStyle[] = "background-color: rgba(0,0,0, 128);";

// Lets the camera deliver its first frames before the hint goes over them.
void settleCamera()
{
    // processEvents() returns early when nothing is pending, so it is repeated until the time is
    // up. Slots can therefore run in the middle of startCapture().
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < cameraSettleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

} // namespace

// Takes the request's ids, by which deleteRequest() looks the message up again. A null request, or
// one without a conversation, leaves an id empty, and deleteRequest() then does nothing. Accept
// and cancel are connected here, the record and redo buttons in startCapture().
ScrSessionKeyValidation::ScrSessionKeyValidation(Ui_ScrSession *form, SessionScreenHost *main,
                                                 PeltoCore::PeltoMessage *request)
    : form(form)
    , main(main)
    , requestId(request ? request->msgId() : QString())
    , requestGroupId(request && request->convo ? request->convo->vGroupID : QString())
    , recordingPath(dataDirectory + QStringLiteral("/peltoVideo.mp4"))
    , video(new AttachmentWidget(nullptr))
{
    form->labelVerifyVid->setText(tr("Key Verification Video"));
    form->labelVerifyVid2->setText(
        tr("To securely verify this account, please capture a brief Key Verification Video below."));
    form->kvVideoStopLabel->setStyleSheet(QStringLiteral("color: red;"));
    form->kvVideoStatus->setStyleSheet(QStringLiteral("font-size: 16px; color: #ccc;"));
    form->kvVideoStatus_2->setStyleSheet(QStringLiteral("font-size: 10px;"));
    form->kvVideoRedoButton2->setStyleSheet(
        QStringLiteral("color: gray; background: transparent; text-decoration: underline; "
                       "margin: 0px; padding: 0px; font-size: 10px;"));
    form->labelKeyValSummary->setWordWrap(true);
    form->labelKeyValSummary->setText(
        tr("Our Key Verification helps others verify your account is you, and it is not being "
           "\"spoofed\" or intercepted.  Once you capture the video, your avatar icon will show a "
           "yellow key %1 until other users accept your video.  Once the video is validated, your "
           "avatar key icon turns a solid dark grey %2 for those who approve your video.")
            .arg(QStringLiteral("<img src=':/hidpi/key_pending_small.png'>"),
                 QStringLiteral("<img src=':/hidpi/key_valid_small.png'>")));

    connect(form->kvAcceptButton, &QAbstractButton::clicked, this,
            &ScrSessionKeyValidation::onAccept);
    connect(form->kvMenuCancel, &QAbstractButton::clicked, this,
            &ScrSessionKeyValidation::onCancel);
    form->kvRecordingLayout->addWidget(video);
    video->hide();

    // The video proves the user's own key, as the e-mail and clipboard
    // answers do.
    int status = 0;
    PeltoCore::PeltoUser *self = PeltoCore::PeltoUser::selfUser();
    const QString identity = self ? PeltoCore::PeltoUser::identityShort(self, &status) : QString();
    // Any status but 1 counts as having no key: the text stays empty and showKeyGroup() writes
    // blank labels.
    keyText = status == 1 ? identity : QString();
    resetPage();
}

ScrSessionKeyValidation::~ScrSessionKeyValidation()
{
    if (video)
        video->clear();
    removeOverlay();
    videoTimer.disconnect(this);
    processTimer.disconnect(this);
    // These buttons belong to the form, not to this object; disconnect(this) cuts the connections
    // to this object and leaves those to others in place.
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(form->kvAcceptButton),
          static_cast<QAbstractButton *>(form->kvMenuCancel),
          static_cast<QAbstractButton *>(form->kvVideoRecordButton),
          static_cast<QAbstractButton *>(form->kvVideoRedoButton),
          static_cast<QAbstractButton *>(form->kvVideoRedoButton2)})
        button->disconnect(this);
    // The QPointer is null if the widget was already destroyed with its parent, and deleting null
    // does nothing.
    delete video.data();
    DevCamera::clearCameraPreviewWidget();
    DevCamera::setCameraPreviewWidget(form->cameraViewWidget);
}

int ScrSessionKeyValidation::showVideoKeyTips(QWidget *parent)
{
    peltoMessageBox box(parent, 0, 420);
    box.setTitle(tr("Video Key Verification"));
    const QString small = QStringLiteral("<p style='font-size: 12px; color: gray;'>");
    QString body = QStringLiteral("<p style='font-size: 14px; color: gray;'>")
                   + tr("Verify your identity to the requesting user by creating a 20 second "
                        "video of yourself.")
                   + QStringLiteral("</p><p></p><p></p>")
                   + QStringLiteral("<p style='font-size: 14px; font-weight:bold; text-align: center;'>")
                   + tr("TIPS") + QStringLiteral("</p><p></p>");
    body += small + tr("Speak clearly and keep your face clearly visible on the screen.")
            + QStringLiteral("</p>");
    body += small + tr("Prepare to state your name and date when prompted.") + QStringLiteral("</p>");
    body += small + tr("Prepare to read a key code aloud as displayed on the screen.")
            + QStringLiteral("</p>");
    body += small
            + tr("You may want to consider using additional artifacts during the 20 second video "
                 "to verify yourself(ie. handwritten note).")
            + QStringLiteral("</p><p></p>");
    box.setText(body, Qt::RichText);
    box.addButton(tr("&OK, Got it"), 1);
    box.addButton(tr("Cancel"), 2);
    return box.exec();
}

// Call once for each object: a second call would connect the timers again, and each tick would
// count twice. Without a camera the buttons are still connected, but no hint appears.
void ScrSessionKeyValidation::startCapture()
{
    DevCamera::clearCameraPreviewWidget();
    DevCamera::setCameraPreviewWidget(form->cameraViewWidget_3);
    for (QTimer *timer : {&videoTimer, &processTimer}) {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(tickMs);
    }
    connect(&videoTimer, &QTimer::timeout, this, &ScrSessionKeyValidation::onVideoTimer);
    connect(&processTimer, &QTimer::timeout, this, &ScrSessionKeyValidation::onProcessTimer);

    const int cameras = main->cameraCount();
    if (cameras > 0) {
        main->destroyAudioRecorder();
        main->destroyAudioPlayer();
        // An index past the last camera falls back to the first: with one camera, 1 becomes 0.
        if (cameraIndex >= cameras)
            cameraIndex = 0;
        main->startCamera(cameraIndex, QAudioDeviceInfo::defaultInputDevice());
        settleCamera();
        removeOverlay();
        showText(tr("Tap the record button when you are ready to begin..."));
    }
    // Connected after settleCamera(), so a click handled by its event loop cannot start a
    // recording before the hint is up.
    connect(form->kvVideoRecordButton, &QAbstractButton::clicked, this,
            &ScrSessionKeyValidation::onStartRecordVideo);
    connect(form->kvVideoRedoButton, &QAbstractButton::clicked, this,
            &ScrSessionKeyValidation::onReset);
    connect(form->kvVideoRedoButton2, &QAbstractButton::clicked, this,
            &ScrSessionKeyValidation::onReset);
}

void ScrSessionKeyValidation::resetPage()
{
    form->statusWidget->hide();
    form->kvVideoStatus->setText(QString());
    form->kvVideoStatus_2->hide();
    form->kvVideoStatus_2->setText(QString());
    form->approveWidget->hide();
    form->kvVideoRedoButtonWidget2->hide();
    form->kvVerticalStopLayout_2->hide();
    form->kvVerticalPlayLayout->hide();
    form->verticalRecordLayout_2->show();
}

void ScrSessionKeyValidation::onStartRecordVideo()
{
    // A click during a recording would otherwise restart the count while the file is still being
    // written.
    if (main->isVideoRecording())
        return;
    video->hide();
    video->clear();
    main->startVideoRecording(recordingPath);
    removeOverlay();
    // With both counters at zero the first prompt comes a full step, about a second, after the
    // start; until then the display stays at 20.
    tickCounter = 0;
    form->kvVerticalPlayLayout->hide();
    form->verticalRecordLayout_2->hide();
    form->kvVerticalStopLayout_2->show();
    form->kvVideoStatus_2->hide();
    form->kvVideoStatus->setText(QStringLiteral("20"));
    form->statusWidget->show();
    stepCounter = 0;
    videoTimer.start();
}

void ScrSessionKeyValidation::onVideoTimer()
{
    if (++tickCounter > tickWrap)
        tickCounter = 0;
    else if (tickCounter % ticksPerStep != 0)
        return;
    const int step = stepCounter;
    // Steps 1, 2, 4 and 5 match no branch, so the name prompt stands for steps 0 to 2 and the date
    // for 3 to 5 while the countdown goes on.
    if (step == 0) {
        showText(tr("My Name is _______"));
    } else if (step == 3) {
        // The date the user reads out, in local time: the machine's clock.
        showText(tr("The Date is %1").arg(PeltoLocalTime::dateAt(currentUnixTime()).toString(Qt::ISODate)));
    } else if (step == keyPanelStep) {
        removeOverlay();
        showKeyPanel();
        showKeyGroup(0);
    } else if (step > keyPanelStep && step <= lastKeyStep) {
        showKeyGroup(step - keyPanelStep);
    } else if (step > lastKeyStep) {
        // Reached at step 19, one step after the last group appeared, so that group gets its full
        // second too.
        onStopRecordVideo();
        return;
    }
    stepCounter = step + 1;
    form->kvVideoStatus->setText(QString::number(countdownFrom - step));
}

// Ends the recording and turns the page to playback. With no recording running it does nothing, so
// a repeated call does not process the file twice.
void ScrSessionKeyValidation::onStopRecordVideo()
{
    if (!main->isVideoRecording())
        return;
    tickCounter = 0;
    videoTimer.stop();
    form->kvVideoStatus_2->setText(QString());
    form->kvVideoStatus_2->show();
    form->kvVideoStatus->setText(tr("Processing Video"));
    // Its ticks can arrive only if stopVideoRecording() runs an event loop, since the timer is
    // stopped right after that call.
    processTimer.start();
    main->stopVideoRecording();
    processTimer.stop();
    form->statusWidget->hide();
    form->kvVideoStatus->setText(QString());
    form->kvVideoStatus_2->hide();
    form->kvVideoStatus_2->setText(QString());
    removeOverlay();

    videoFile = QFileInfo(recordingPath);
    thumbnail = QFileIconProvider()
                    .icon(videoFile)
                    .pixmap(88, 44, QIcon::Normal, QIcon::Off)
                    .toImage();
    video->setIcon(QPixmap::fromImage(thumbnail));
    const QString finalPath = videoFile.absolutePath() + QStringLiteral("/keyVideo.mp4");
    // QFile::rename() does not overwrite, so an earlier keyVideo.mp4 has to go first.
    if (QFile::exists(finalPath))
        removeDataFile(finalPath);
    QFile::rename(recordingPath, finalPath);

    video->setFileName(QString());
    video->setTempFilePath(finalPath);
    video->setEmpty(false);
    QString error;
    if (!video->loadFile(error)) {
        peltoMessageBox box(main->currentScreen(), 0, 420);
        box.setTitle(tr("Error"));
        box.setText(error, Qt::AutoText);
        box.addButton(tr("&Ok"), 1);
        box.exec();
    }
    form->verticalRecordLayout_2->hide();
    form->kvVerticalStopLayout_2->hide();
    video->show();
    form->kvVerticalPlayLayout->show();
    form->approveWidget->show();
    form->kvVideoRedoButtonWidget2->show();
}

void ScrSessionKeyValidation::onProcessTimer()
{
    if (++tickCounter > tickWrap)
        tickCounter = 0;
    // The dots change every fifth tick, about 165 ms: tick 5 gives one, 10 two, 15 three and 20
    // none.
    if (tickCounter % 5 == 0)
        form->kvVideoStatus_2->setText(QString(tickCounter % 4, QLatin1Char('.')));
}

// The request is deleted only after the video has been handed over for sending. The signal comes
// last, and no member is used after it.
void ScrSessionKeyValidation::onAccept()
{
    main->sendKeyVerificationVideo(video->data());
    deleteRequest();
    emit userAccept();
}

void ScrSessionKeyValidation::deleteRequest()
{
    if (requestId.isEmpty() || requestGroupId.isEmpty())
        return;
    {
        // No expiry pass may be looking at it while it is taken out.
        QMutexLocker cleanup(&PeltoCore::PeltoConvo::cleanupLock());
        // Only a listed conversation can still hold it: nothing is loaded here.
        PeltoNotifyList *convos = PeltoCore::PeltoConvo::convoList();
        // Held just for the lookup and released before takeMessage(); the cleanup lock stays held
        // until the message is retired.
        convos->semaphore.acquire();
        auto *convo = static_cast<PeltoCore::PeltoConvo *>(convos->items.value(requestGroupId, nullptr));
        convos->semaphore.release();
        // Gone already when its own countdown ended it meanwhile.
        PeltoCore::PeltoMessage *answered = convo ? convo->takeMessage(requestId) : nullptr;
        // Cleared before the test below, so a second call does nothing whether or not the message
        // was found.
        requestId.clear();
        if (!answered)
            return;
        answered->deleteMessage();
        // Rows may still show it until the list's notifications are handled.
        PeltoCore::PeltoConvo::retireMessages({answered});
    }
    // Runs after the lock's scope has ended, so handlers called from here do not run under the
    // cleanup lock.
    QCoreApplication::processEvents();
}

// Stops both timers before the recording, so no tick can change the prompts while it ends, then
// discards the file and shows the record button again.
void ScrSessionKeyValidation::onReset()
{
    tickCounter = 0;
    videoTimer.stop();
    processTimer.stop();
    if (main->isVideoRecording())
        main->stopVideoRecording();
    if (QFile::exists(recordingPath))
        removeDataFile(recordingPath);
    video->hide();
    video->clear();
    removeOverlay();
    resetPage();
}

void ScrSessionKeyValidation::onCancel()
{
    // Ends any recording first, while the camera is still running.
    onReset();
    main->stopCamera();
    emit userCancel();
}

QWidget *ScrSessionKeyValidation::newOverlay()
{
    QWidget *view = form->cameraViewWidget_3;
    // Shares the view's parent, so finishOverlay() can use the view's pos() unchanged: both
    // positions count from the same widget.
    auto *overlay = new QWidget(view->parentWidget());
    overlay->setStyleSheet(QLatin1String(overlayStyle));
    overlay->setWindowFlags(Qt::Popup);
    overlay->setAttribute(Qt::WA_ShowWithoutActivating);
    overlay->setMinimumSize(view->size());
    overlay->setMaximumSize(view->size());
    overlay->setLayout(new QVBoxLayout);
    overlay->layout()->setAlignment(Qt::AlignCenter);
    return overlay;
}

void ScrSessionKeyValidation::finishOverlay(QWidget *overlay)
{
    // These flags replace Qt::Popup and turn the overlay from a separate window into a child of
    // its parent. The change hides it, so show() has to come after.
    overlay->setWindowFlags(Qt::FramelessWindowHint);
    overlay->setAttribute(Qt::WA_TranslucentBackground);
    overlay->move(form->cameraViewWidget_3->pos());
    overlay->show();
    overlay->raise();
}

void ScrSessionKeyValidation::showText(const QString &text)
{
    // The label is reused while it stands, as from the name to the date prompt. The overlay is
    // tested first because the label is its child and goes with it.
    if (!overlayWidget || !overlayLabel) {
        removeOverlay();
        overlayWidget = newOverlay();
        overlayLabel = new QLabel(overlayWidget);
        overlayLabel->setStyleSheet(QLatin1String(overlayLabelStyle));
        overlayLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        overlayLabel->setAlignment(Qt::AlignCenter);
        overlayLabel->setContentsMargins(12, 12, 12, 12);
        overlayWidget->layout()->addWidget(overlayLabel);
        finishOverlay(overlayWidget);
    }
    overlayLabel->setText(text);
}

// Expects removeOverlay() to have run: the overlay and form pointers are overwritten here without
// freeing what they held.
void ScrSessionKeyValidation::showKeyPanel()
{
    overlayWidget = newOverlay();
    keyForm = new Ui_KeyValueForm;
    // The form brings its own top-level layout: it is built on a hidden
    // holder and only its panel goes into the overlay.
    auto *holder = new QWidget(overlayWidget);
    keyForm->setupUi(holder);
    holder->hide();
    const QSize size = form->cameraViewWidget_3->size();
    keyForm->kvWidget->setMinimumSize(size);
    keyForm->kvWidget->setMaximumSize(size);
    keyForm->kvFrame->setContentsMargins(10, 10, 10, 10);
    keyForm->kvFrame->setStyleSheet(QLatin1String(overlayLabelStyle));
    keyForm->kvFrame->setMaximumSize(300, 150);
    // addWidget() reparents the panel from the hidden holder to the overlay, so it shows although
    // the holder does not.
    overlayWidget->layout()->addWidget(keyForm->kvWidget);
    overlayWidget->layout()->setAlignment(keyForm->kvWidget, Qt::AlignCenter);
    finishOverlay(overlayWidget);
}

void ScrSessionKeyValidation::showKeyGroup(int group)
{
    if (!keyForm)
        return;
    // Group 4, for example, fills keyByte05 with the two characters from index 8. Labels filled
    // earlier keep their text, so the key builds up on screen; past its end mid() gives an empty
    // string.
    const QString name = QStringLiteral("keyByte%1").arg(group + 1, 2, 10, QLatin1Char('0'));
    if (auto *label = keyForm->kvWidget->findChild<QLabel *>(name))
        label->setText(keyText.mid(2 * group, 2));
}

void ScrSessionKeyValidation::removeOverlay()
{
    if (overlayWidget) {
        overlayWidget->hide();
        // The widget is destroyed later, from the event loop, but the pointers are cleared at
        // once, so a new overlay can be built in the same call.
        overlayWidget->deleteLater();
    }
    overlayWidget = nullptr;
    overlayLabel = nullptr;
    // Frees only the struct of pointers; the panel and its labels belong to the overlay and go
    // with it.
    delete keyForm;
    keyForm = nullptr;
}

AttachmentWidget *ScrSessionKeyValidation::videoWidget() const
{
    return video;
}
