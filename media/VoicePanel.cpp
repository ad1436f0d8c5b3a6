/*
 * Runs the record, listen and send cycle by reading the result of each VoiceMedia toggle and
 * setting buttons, labels, slider and popup to match it. onRecord opens the panel, recording and
 * playback switch the recorder, and cancelRecord takes it all down. Positions come back through
 * audioPos, which also ends a capture at the time limit. The state field decides both whether a
 * position may end a capture and whether returnReleased may send.
 */
#include "media/VoicePanel.h"

#include "media/DevRecord.h"
#include "media/VoiceMedia.h"
#include "app/PeltoAppClock.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int maxSeconds = DevRecord::maxSeconds;
}

VoicePanel::VoicePanel(const VoicePanelWidgets &widgets, VoiceMedia *voiceMedia, QObject *parent,
                       Buttons buttons)
    : QObject(parent)
    , w(widgets)
    , media(voiceMedia)
{
    w.audioSlider->setRange(0, maxSeconds * 10);
    // eventFilter needs the slider's resize and move events to keep the popup on top of it.
    w.audioSlider->installEventFilter(this);
    connect(media, &VoiceMedia::audioPos, this, &VoicePanel::audioPos);
    connect(media, &VoiceMedia::playbackDone, this, &VoicePanel::playbackDone);
    // An owner that connects the buttons itself must not have them connected here too, or each
    // click would run its slot twice and undo a toggle.
    if (buttons == Buttons::LeftToOwner)
        return;
    connect(w.captureAudio, &QAbstractButton::clicked, this, &VoicePanel::onRecord);
    connect(w.recordButton, &QAbstractButton::clicked, this, &VoicePanel::recording);
    connect(w.playbackButton, &QAbstractButton::clicked, this, &VoicePanel::playback);
    connect(w.pauseButton, &QAbstractButton::clicked, this, &VoicePanel::playback);
}

VoicePanel::~VoicePanel()
{
    deletePopup();
}

QString VoicePanel::minutesSeconds(int secs)
{
    // Seconds are padded to two digits and minutes are not: 65 gives 1:05.
    return QStringLiteral("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10, QLatin1Char('0'));
}

void VoicePanel::setRecordIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/pelto_record"), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral(":/images/pelto_norecord"), QSize(), QIcon::Disabled, QIcon::Off);
    w.recordButton->setIcon(icon);
}

void VoicePanel::onRecord()
{
    // The button that opens the panel also closes it, so a click while the panel is open drops the
    // recorder.
    if (w.audioFrame->isVisible()) {
        cancelRecord();
        return;
    }
    emit aboutToOpen();
    w.playbackButton->show();
    w.pauseButton->hide();
    if (w.cameraFrame)
        w.cameraFrame->hide();
    if (w.lvMessages)
        w.lvMessages->show();
    // The recorder is made before the frames are switched, so on failure the message frame stays
    // in place and the compose tools are not disabled.
    if (!media->createAudioRecorder()) {
        emit showError(tr("cannot record"));
        return;
    }
    emit disableComposeTools();
    w.audioSlider->setValue(2);
    w.audioFrame->show();
    w.playerFrame->hide();
    w.messageFrame->hide();
    w.cancel1->show();
    w.spacer1->show();
    w.audioTimer->setText(QStringLiteral("-0:30"));
    w.audioTimer1->setText(QStringLiteral("0:00"));
    // Nothing is recorded yet, but 1 already keeps Return from sending an empty clip.
    state = 1;
    emit micAnimation(true);
    setRecordIcon();
    w.playbackButton->show();
    w.pauseButton->hide();
    w.recordButton->setEnabled(true);
    w.playbackButton->setEnabled(false);
    w.recordButton->setFocus();
    audioPopup(tr("Press record button to create an audio message!"));
    emit scroll();
}

void VoicePanel::recording()
{
    emit stopReceivedClip();
    // True means a capture now runs. The labels and slider then go back to their starting values,
    // and playback stays disabled until the capture ends.
    if (media->toggleAudioRecording()) {
        deletePopup();
        w.audioTimer->setText(QStringLiteral("-0:30"));
        w.audioTimer1->setText(QStringLiteral("0:00"));
        emit micAnimation(true);
        w.recordButton->setFocus();
        w.recordButton->setEnabled(true);
        w.playbackButton->setEnabled(false);
        w.audioSlider->setValue(2);
        state = 1;
        return;
    }
    // Reached when the toggle ended a capture, and also when there is no recorder, because
    // VoiceMedia answers false then.
    emit micAnimation(false);
    audioPopup(tr("Press ENTER to Send"));
    setRecordIcon();
    w.recordButton->setEnabled(true);
    w.playbackButton->setEnabled(true);
    w.playbackButton->setFocus();
    state = 0;
}

void VoicePanel::playback()
{
    // While a clip plays, the pause button takes the place of the play button and recording is
    // disabled, so a capture cannot be started from the panel over the playback.
    if (media->toggleRecordedPlayback()) {
        deletePopup();
        w.pauseButton->show();
        w.playbackButton->hide();
        w.audioTimer->setText(QStringLiteral("-0:30"));
        w.audioTimer1->setText(QStringLiteral("0:00"));
        w.audioSlider->setValue(2);
        w.recordButton->setEnabled(false);
    } else {
        audioPopup(tr("Press ENTER to Send"));
        w.pauseButton->hide();
        w.playbackButton->show();
        w.recordButton->setEnabled(true);
        w.recordButton->setFocus();
    }
    state = 0;
}

void VoicePanel::playbackDone()
{
    // The result is not read: the buttons return to their stopped look either way.
    media->toggleRecordedPlayback();
    w.playbackButton->show();
    w.pauseButton->hide();
    w.recordButton->setEnabled(true);
    w.recordButton->setFocus();
    audioPopup(tr("Press ENTER to Send"));
}

void VoicePanel::audioPos(uint secs)
{
    // With a limit of 30, the first position of 30 or more during a capture stops it through the
    // same toggle as the button. That sets state to 0, so later positions do not toggle again;
    // playback positions also arrive with state 0 and pass by.
    if (secs > maxSeconds - 1 && state == 1)
        recording();
    // Capped while still unsigned, so the cast to int cannot overflow. For 12 seconds the labels
    // read 0:18 left and 0:12 elapsed, and the slider stands at 119.
    const int elapsed = int(qMin<uint>(secs, 3600));
    w.audioTimer->setText(minutesSeconds(qMax(0, maxSeconds - elapsed)));
    w.audioTimer1->setText(minutesSeconds(elapsed));
    // At zero the formula would give -1, so the slider keeps the value set when the run started.
    if (secs != 0)
        w.audioSlider->setValue(elapsed * 10 - 1);
}

void VoicePanel::cancelRecord()
{
    // The clip player goes as well as the recorder. This part and the two signals run even when
    // the panel is not showing; only the frame changes depend on it.
    media->destroyAudioRecorder();
    media->destroyAudioPlayer();
    emit micAnimation(false);
    if (w.audioFrame->isVisible()) {
        w.audioFrame->hide();
        w.messageFrame->show();
        w.cancel1->hide();
        w.spacer1->hide();
    }
    emit enableComposeTools();
}

bool VoicePanel::returnReleased()
{
    // A hidden record button means the panel is not open, so the key belongs to the compose box.
    if (!w.recordButton->isVisible() || state == 1)
        return false;
    // Nothing was recorded (the microphone stopped before a capture ended).
    if (!media->hasRecorder() || media->recordedClip().isEmpty())
        return true;
    emit sendClip(media->recordedClip(), media->recordedSeconds());
    return true;
}

void VoicePanel::deletePopup()
{
    // Deleting null does nothing, and the QPointer clears itself when the widget goes, so repeated
    // calls are harmless.
    delete popupWidget.data();
    expiry = 0;
}

void VoicePanel::expirePopup(qint64 nowSecs)
{
    // A popup with expiry 105 goes at the first tick that reads 105 or later; one with expiry 0 is
    // skipped.
    if (popupWidget && expiry != 0 && expiry <= nowSecs)
        deletePopup();
}

void VoicePanel::audioPopup(const QString &text, long timeout)
{
    // Must run before expiry is set, because it resets expiry to 0.
    deletePopup();
    // The pop-up's own span, on the steady clock the session tick reads.
    if (timeout != 0)
        expiry = steadySeconds() + timeout;
    // Sharing the slider's parent puts both in the same coordinates, so the slider's pos() can
    // place the popup directly.
    auto *popup = new QWidget(w.audioSlider->parentWidget());
    popup->setObjectName(QStringLiteral("audioPopup"));
    popup->setStyleSheet(QStringLiteral(
        "* {color: rgba(0, 0, 0, 255); background-color: white; border: 0px; margin: 0px;}"));
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout;
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("background-color: rgba(255 , 255, 255, 0);"));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->setAlignment(Qt::AlignCenter);
    popup->setLayout(layout);
    // A child over the slider, not a window of its own: it must not take
    // the focus from the record button or the keyboard from the window.
    popup->setWindowFlags(Qt::FramelessWindowHint);
    // The white of the style sheet covers the slider: a child widget paints
    // it only as a styled background (a translucent one would let the
    // slider's groove run through the text).
    popup->setAttribute(Qt::WA_StyledBackground);
    // Six pixels taller and moved up three, the popup overlaps the slider by three pixels above
    // and below. eventFilter repeats this geometry, so change both together.
    popup->setFixedSize(w.audioSlider->width(), w.audioSlider->height() + 6);
    popup->move(w.audioSlider->pos() - QPoint(0, 3));
    // Held before it shows: showing it lays the panel out again, and the
    // slider's resize then must reach the popup.
    popupWidget = popup;
    popup->show();
    popup->raise();
}

bool VoicePanel::eventFilter(QObject *watched, QEvent *event)
{
    // The popup stays over the slider when the panel's layout changes.
    if (watched == w.audioSlider && popupWidget
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        popupWidget->setFixedSize(w.audioSlider->width(), w.audioSlider->height() + 6);
        popupWidget->move(w.audioSlider->pos() - QPoint(0, 3));
    }
    return QObject::eventFilter(watched, event);
}
