/*
 * Plays a video in one loop on its own thread: decode a picture, report its times, scale it, wait
 * for its slot, emit it. One atomic flag controls the loop: begin() raises it, stopRunning()
 * lowers it, and run() lowers it when no further picture can be decoded. setTarget() has to come
 * first, since run() returns at once without a player.
 */
#include "media/VideoPlayback.h"

#include "media/VideoPlayer.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <QTransform>

VideoPlayback::VideoPlayback(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("PeltoVideoPlay"));
}

VideoPlayback::~VideoPlayback()
{
    // The thread uses this object's members, so it is joined before they are destroyed.
    stopRunning();
}

void VideoPlayback::setTarget(VideoPlayer *owner, const QSize &targetSize)
{
    player = owner;
    target = targetSize;
}

void VideoPlayback::stopRunning()
{
    running = false;
    // The flag falls before the wake, so a wait that is woken can see it.
    if (player)
        player->clock().wake();
    wait();
}

void VideoPlayback::begin()
{
    // Set before the thread exists, so a stop right after play() is never lost.
    running = true;
    start(QThread::TimeCriticalPriority);
}

void VideoPlayback::run()
{
    if (!player) {
        running = false;
        return;
    }
    QSize size = target;
    emit duration(streamDuration());
    QTransform rotate;
    rotate.rotate(rotation());

    // The first picture decides the orientation; it is also the first shown.
    QImage image;
    bool have = seekNextFrame() && getFrame(image);
    if (have) {
        if (rotation() != 0)
            image = image.transformed(rotate);
        if (image.height() > image.width()) {
            // A 640x360 target becomes 360x640.
            size.transpose();
            emit portrait();
        }
    }
    while (running.load() && have) {
        const AVRational base{timeBaseNum(), timeBaseDen()};
        if (base.num > 0 && base.den > 0) {
            // A zero, negative or overflowing duration leaves the default period.
            player->clock().setTargetPeriod(av_rescale_q(lastDuration(), base, AVRational{1, 1000000}));
            emit position(lastPts());
            // Stream units become seconds: with a base of 1/1000, 5000 units left give 5.
            emit currentTime(float(double(streamDuration() - lastPts()) * base.num / base.den));
        }
        showPicture(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        msleep(2);
        have = running.load() && seekNextFrame() && getFrame(image);
        if (have && rotation() != 0)
            image = image.transformed(rotate);
    }
    running = false;
}

void VideoPlayback::showPicture(QImage image)
{
    const QPixmap pixmap = QPixmap::fromImage(std::move(image));
    FrameClock &clock = player->clock();
    if (clock.held())
        clock.waitForRelease(running);
    else
        player->frameWait(false, running);
    // A stop during the wait drops the picture.
    if (running.load())
        emit display(pixmap);
}
