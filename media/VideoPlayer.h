#ifndef VIDEOPLAYER_H
#define VIDEOPLAYER_H

// A small frameless window that plays a video message or attachment: the
// pictures on a 640x360 label (360x640 for portrait videos), a position
// slider without seeking and the remaining time, counting down.
//
// Lives on the GUI thread; its slots run there. The picture and sound threads
// touch only clock(), frameWait() and restartClock(), which are thread-safe.
// stop() and the destructor end both threads without waiting on the GUI.
// Built into the media module (MediaMaker): the members the program calls
// are virtual.

#include "media/FrameClock.h"
#include "media/VideoPlayback.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <atomic>

class AudioPlayback;
class QLabel;
class QPushButton;
class QSlider;

class VideoPlayer : public QWidget
{
    Q_OBJECT

public:
    explicit VideoPlayer(QWidget *screen);
    ~VideoPlayer() override;

    virtual void setMedia(const QByteArray &bytes);
    virtual void stop();
    // Seconds: the longer of picture and sound.
    virtual double duration() const;

    // Shared with the playback threads.
    FrameClock &clock() { return frameClock; }
    qint64 elapsedMicros() const { return timer.nsecsElapsed() / 1000; }
    // Advances the clock and sleeps until the slot (interrupted by a stop).
    void frameWait(bool reset, const std::atomic<bool> &running);
    void restartClock() { frameClock.restart(elapsedMicros()); }

    bool isPictureThreadRunning() const { return playback.isRunning(); }
    bool isSoundThreadRunning() const;

public slots:
    virtual void play();
    void onCloseButtonClicked();
    void timeChanged(float time);
    void positionChanged(qlonglong position);
    void durationChanged(qlonglong duration);
    void displayChanged(QPixmap pixmap);
    void portraitOrientation();
    void setPosition(int position);
    void handleError();

private:
    bool startPlayback();
    void showUnplayable();

    QElapsedTimer timer;
    FrameClock frameClock;
    QByteArray media;
    qlonglong lastPosition = 0;
    int lastShownSeconds = -1;
    QLabel *timeLabel;
    QSlider *slider;
    QLabel *videoLabel;
    QPushButton *playButton;
    QPushButton *closeButton;
    VideoPlayback playback;
    AudioPlayback *audio = nullptr;
    bool removeTempFile = false;
};

#endif
