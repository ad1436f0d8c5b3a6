/*
 * Plays a converted clip through an output port that reads it from a QBuffer. create does the
 * steps that can fail, conversion first and then the output, so a constructed player has both. The
 * position is how far the buffer has been read: update reports it on notify, and playerState
 * reports the full length at the end.
 */
#include "media/DevPlayer.h"

#include "media/VoiceClip.h"
#include "media/VoiceDevices.h"
#include "media/VoicePlaybackPort.h"

namespace {
// Mono 16-bit samples take two bytes each, so 44100 * 2 = 88200 bytes make one second.
constexpr qint64 bytesPerSecond = VoiceClip::captureRate * 2;
}

std::unique_ptr<DevPlayer> DevPlayer::create(VoiceDevices &devices, const QByteArray &clip)
{
    QByteArray samples;
    if (!VoiceClip::toPlayback(clip, &samples))
        return nullptr;
    std::unique_ptr<VoicePlaybackPort> output = devices.openOutput();
    if (!output)
        return nullptr;
    return std::unique_ptr<DevPlayer>(new DevPlayer(std::move(output), std::move(samples)));
}

DevPlayer::DevPlayer(std::unique_ptr<VoicePlaybackPort> port, QByteArray samples)
    : output(std::move(port))
    , converted(std::move(samples))
{
    // setBuffer must come before open, since QBuffer ignores it while open. The buffer points at
    // converted and does not copy it.
    playbackBuffer.setBuffer(&converted);
    playbackBuffer.open(QIODevice::ReadOnly);
    connect(output.get(), &VoicePlaybackPort::notify, this, &DevPlayer::update);
    connect(output.get(), &VoicePlaybackPort::idle, this, &DevPlayer::playerState, Qt::QueuedConnection);
}

DevPlayer::~DevPlayer()
{
    // The port reads from playbackBuffer while it plays, so it is stopped before the buffer
    // closes.
    stop();
    playbackBuffer.close();
}

bool DevPlayer::togglePlay()
{
    if (playing) {
        output->stop();
        playing = false;
        return false;
    }
    playing = output->start(&playbackBuffer);
    return playing;
}

void DevPlayer::stop()
{
    if (!playing)
        return;
    output->stop();
    playing = false;
}

void DevPlayer::update()
{
    emit audioPos(uint(playbackBuffer.pos() / bytesPerSecond));
}

void DevPlayer::playerState()
{
    // Idle before the clip's end is an underrun on a busy machine: the
    // output takes up again and says idle once more at the end.
    if (!playing || !playbackBuffer.atEnd())
        return;
    emit audioPos(uint(converted.size() / bytesPerSecond));
    emit playbackDone();
    playing = false;
}
