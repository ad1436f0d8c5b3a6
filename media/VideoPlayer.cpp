/*
 * Plays a clip held in memory with a picture thread and a sound thread that share one clock.
 * setMedia() ends an earlier playback, holds the clock and opens the bytes; play() then connects
 * the picture thread's signals, starts that thread and, if there is sound to play, the sound as
 * well. Pictures, positions and times come back as signals, and the slots at the end turn them
 * into label and slider updates.
 */
#include "media/VideoPlayer.h"

#include "app/PeltoGlobals.h"
#include "media/AudioPlayback.h"

#include <QAudioDeviceInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

VideoPlayer::VideoPlayer(QWidget *screen)
    : QWidget(nullptr, Qt::FramelessWindowHint)
    , timeLabel(new QLabel(this))
    , slider(new QSlider(Qt::Horizontal, this))
    , videoLabel(new QLabel(this))
    , playButton(new QPushButton())
    , closeButton(new QPushButton(tr("Close")))
    , playback(this)
{
    // elapsedMicros() reads this timer, so it must run before the clock is restarted below.
    timer.start();
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    slider->setObjectName(QStringLiteral("slider"));
    videoLabel->setObjectName(QStringLiteral("videoLabel"));
    slider->setRange(0, 100);
    videoLabel->setFixedSize(640, 360);
    slider->setFixedSize(videoLabel->width(), 30);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(timeLabel, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addWidget(slider, 0, Qt::AlignHCenter);
    layout->addWidget(videoLabel, 0, Qt::AlignHCenter);
    layout->addStretch();

    playButton->setEnabled(false);
    playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(playButton, &QPushButton::clicked, this, &VideoPlayer::play);
    connect(closeButton, &QPushButton::clicked, this, &VideoPlayer::onCloseButtonClicked);
    connect(slider, &QSlider::sliderMoved, this, &VideoPlayer::setPosition);

    // The window takes its final size before it is shown, the countdown's
    // line keeping its height until the first time arrives: a window that
    // changes size while the window manager is still taking it in can be put
    // back at the screen's corner.
    ensurePolished();
    timeLabel->setText(QStringLiteral("0:00"));
    timeLabel->setMinimumHeight(timeLabel->sizeHint().height());
    timeLabel->clear();
    adjustSize();
    if (screen) {
        const QRect over = screen->geometry();
        // Centred, then shifted 12 pixels left and down: a 660 pixel wide window on a 1920 pixel
        // screen at x 0 lands at x 618.
        move(over.x() + (over.width() - width()) / 2 - 12, over.y() + (over.height() - height()) / 2 + 12);
    }
    frameClock.restart(elapsedMicros());
}

VideoPlayer::~VideoPlayer()
{
    // Both threads use this object's clock, so they have to end before its members are destroyed.
    stop();
    if (removeTempFile)
        removeDataFile(QStringLiteral("attachment.mp4"));
    // The two buttons have no parent and are in no layout, so Qt does not delete them with the
    // window.
    delete playButton;
    delete closeButton;
}

bool VideoPlayer::isSoundThreadRunning() const
{
    return audio && audio->isRunning();
}

void VideoPlayer::frameWait(bool reset, const std::atomic<bool> &running)
{
    const qint64 sleep = frameClock.frameWait(elapsedMicros(), reset);
    if (sleep > 0)
        frameClock.sleepFor(sleep, running);
}

void VideoPlayer::setMedia(const QByteArray &bytes)
{
    stop();
    frameClock.frameWait(elapsedMicros(), false);
    media = bytes;
    frameClock.hold();
    playback.setTarget(this, videoLabel->size());
    // Sound is set up only when the video opens; otherwise audio stays null, which the other
    // methods check for.
    if (playback.openFromMemory(bytes))
        audio = new AudioPlayback(this, bytes, QAudioDeviceInfo::defaultOutputDevice());
    // Enabled even if opening failed, because a click then shows the message that the format
    // cannot be played.
    playButton->setEnabled(true);
    removeTempFile = true;
}

void VideoPlayer::play()
{
    if (!startPlayback())
        showUnplayable();
}

bool VideoPlayer::startPlayback()
{
    if (!playback.isOpen())
        return false;
    // The flag is up from begin() on and the thread may outlast it for a moment, so either one
    // counts as playing and a second click changes nothing.
    if (playback.isRunning() || playback.isPlaying())
        return true;
    // Microseconds per picture: 25 pictures a second give 40000. The picture thread replaces this
    // with each picture's own duration when the stream has a valid time base.
    frameClock.setTargetPeriod(1000000 / playback.frameRate());
    playback.setTarget(this, videoLabel->size());
    // Unique connections keep a repeated play() from delivering each signal twice.
    connect(&playback, &VideoPlayback::position, this, &VideoPlayer::positionChanged, Qt::UniqueConnection);
    connect(&playback, &VideoPlayback::duration, this, &VideoPlayer::durationChanged, Qt::UniqueConnection);
    connect(&playback, &VideoPlayback::display, this, &VideoPlayer::displayChanged,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(&playback, &VideoPlayback::portrait, this, &VideoPlayer::portraitOrientation,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(&playback, &VideoPlayback::currentTime, this, &VideoPlayer::timeChanged, Qt::UniqueConnection);
    playback.begin();
    if (audio && audio->canPlay()) {
        audio->begin();
    } else {
        // Without sound or a device to play it on, the pictures keep the
        // clock alone from now on.
        frameClock.frameWait(elapsedMicros(), true);
    }
    return true;
}

void VideoPlayer::showUnplayable()
{
    videoLabel->setText(QStringLiteral("<span style='vertical-align: middle; font-size: 16pt;'><p align=center>")
                        + tr("Unable to play media format") + QStringLiteral("</p></span>"));
}

void VideoPlayer::stop()
{
    // Deleted and nulled together, so a second stop() is harmless.
    delete audio;
    audio = nullptr;
    if (playback.isRunning() || playback.isPlaying()) {
        playback.stopRunning();
        playback.close();
    }
}

double VideoPlayer::duration() const
{
    const double video = playback.VideoDecoder::duration();
    // Sound can outlast the pictures, so the longer of the two counts.
    return audio ? qMax(video, audio->duration()) : video;
}

void VideoPlayer::timeChanged(float time)
{
    const int secs = qMax(0, int(time));
    // The label only counts down: -1 lets the first time through, and later a time must be a whole
    // second lower to be shown. For example, 75.9 gives 1:15, and 75.2 after it changes nothing.
    if (lastShownSeconds != -1 && secs >= lastShownSeconds)
        return;
    lastShownSeconds = secs;
    timeLabel->setText(QStringLiteral("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10, QLatin1Char('0')));
}

void VideoPlayer::positionChanged(qlonglong position)
{
    // The slider only moves forward; a repeated or earlier position is ignored.
    if (position <= lastPosition)
        return;
    lastPosition = position;
    slider->setValue(int(qMin<qlonglong>(position, INT_MAX)));
}

void VideoPlayer::durationChanged(qlonglong total)
{
    // Range and positions are both in stream units, so no conversion is needed, only a clamp to
    // what an int holds.
    slider->setRange(0, int(qBound<qlonglong>(0, total, INT_MAX)));
}

void VideoPlayer::displayChanged(QPixmap pixmap)
{
    videoLabel->setPixmap(pixmap);
}

void VideoPlayer::portraitOrientation()
{
    // The move needs the landscape size, so it precedes the resize: 640x360 gives (640 - 360) / 2
    // - 10, or 130 pixels up, before the label becomes 360x640.
    move(x(), y() - ((videoLabel->width() - videoLabel->height()) / 2 - 10));
    videoLabel->setFixedSize(videoLabel->height(), videoLabel->width());
}

void VideoPlayer::setPosition(int)
{
}

void VideoPlayer::handleError()
{
    playButton->setEnabled(false);
}

void VideoPlayer::onCloseButtonClicked()
{
    // Closing a widget by default just hides it, so playback is ended first.
    stop();
    close();
}
