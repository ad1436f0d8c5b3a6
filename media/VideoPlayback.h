#ifndef VIDEOPLAYBACK_H
#define VIDEOPLAYBACK_H

// The picture thread of a playing video: decodes, rotates, scales and paces
// the pictures on the player's frame clock.
//
// The object lives on the GUI thread (it belongs to its VideoPlayer); run()
// executes on its own thread. The player calls the decoder members and
// setTarget() only while the thread is not running; stopRunning() may be
// called at any time. Signals reach the player queued.

#include "media/VideoDecoder.h"

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QThread>

#include <atomic>

class VideoPlayer;

class VideoPlayback : public QThread, public VideoDecoder
{
    Q_OBJECT

public:
    explicit VideoPlayback(QObject *parent = nullptr);
    ~VideoPlayback() override;

    void setTarget(VideoPlayer *player, const QSize &targetSize);
    // Starts the thread at time-critical priority.
    void begin();
    // Clears the running flag, wakes the clock waits and joins the thread.
    void stopRunning();
    bool isPlaying() const { return running.load(); }

signals:
    void duration(qlonglong total);
    void position(qlonglong current);
    void currentTime(float time);
    void display(QPixmap pixmap);
    void portrait();

protected:
    void run() override;

private:
    void showPicture(QImage image);

    std::atomic<bool> running{false};
    VideoPlayer *player = nullptr;
    QSize target;
};

#endif
