/*
 * Makes, forwards to and tears down one recorder and one clip player, both built on the devices
 * object given to the constructor. Without the recorder or player, forwarding calls answer false,
 * zero or empty. Their signals are relayed through queued connections, so a receiver that destroys
 * the sender does not do so in the middle of its emit.
 */
#include "media/VoiceMedia.h"

#include "media/DevPlayer.h"
#include "media/DevRecord.h"
#include "media/VoiceDevices.h"

VoiceMedia::VoiceMedia(std::unique_ptr<VoiceDevices> voiceDevices, QObject *parent)
    : QObject(parent)
    , devices(std::move(voiceDevices))
{
}

VoiceMedia::~VoiceMedia()
{
    destroyAudioRecorder();
    delete player.data();
}

bool VoiceMedia::createAudioRecorder()
{
    if (recorder)
        return true;
    recorder = DevRecord::create(*devices);
    if (!recorder)
        return false;
    connect(recorder.get(), &DevRecord::audioPos, this, &VoiceMedia::audioPos, Qt::QueuedConnection);
    connect(recorder.get(), &DevRecord::playbackDone, this, &VoiceMedia::playbackDone, Qt::QueuedConnection);
    return true;
}

void VoiceMedia::destroyAudioRecorder()
{
    if (!recorder)
        return;
    recorder->stop();
    recorder.reset();
}

bool VoiceMedia::toggleAudioRecording()
{
    return recorder && recorder->toggleRecording();
}

bool VoiceMedia::toggleRecordedPlayback()
{
    return recorder && recorder->togglePlayback();
}

double VoiceMedia::recordedSeconds() const
{
    return recorder ? recorder->recordedSeconds() : 0;
}

QByteArray VoiceMedia::recordedClip() const
{
    return recorder ? recorder->clip() : QByteArray();
}

bool VoiceMedia::createAudioPlayer(const QByteArray &clip)
{
    // An existing player is kept and the new clip ignored, so destroyAudioPlayer() must come first
    // to change clips.
    if (player)
        return true;
    std::unique_ptr<DevPlayer> made = DevPlayer::create(*devices, clip);
    if (!made)
        return false;
    player = made.release();
    player->setParent(this);
    connect(player, &DevPlayer::audioPos, this, &VoiceMedia::playerPos, Qt::QueuedConnection);
    connect(player, &DevPlayer::playbackDone, this, &VoiceMedia::playerDone, Qt::QueuedConnection);
    return true;
}

void VoiceMedia::destroyAudioPlayer()
{
    if (!player)
        return;
    player->stop();
    // Deletion waits for the event loop; signals the old player emits until then are no longer
    // relayed.
    player->disconnect(this);
    player->deleteLater();
    player = nullptr;
}

bool VoiceMedia::toggleAudioPlayback()
{
    return player && player->togglePlay();
}
