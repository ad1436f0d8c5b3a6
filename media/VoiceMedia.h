#ifndef VOICEMEDIA_H
#define VOICEMEDIA_H

// The main window's voice objects: at most one recorder (DevRecord) and one
// clip player (DevPlayer) at a time, made on the default devices. The
// recorder's and the player's position and end signals are passed on, queued,
// through this object's signals, so the session screen connects once and
// never to an object that may be deleted.
//
// Threads: GUI thread only.

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class DevPlayer;
class DevRecord;
class VoiceDevices;

class VoiceMedia : public QObject
{
    Q_OBJECT

public:
    explicit VoiceMedia(std::unique_ptr<VoiceDevices> devices, QObject *parent = nullptr);
    ~VoiceMedia() override;

    // False when no recorder can be made (no microphone, or it does not start).
    bool createAudioRecorder();
    // Stops the recorder (the clip is written) and deletes it.
    void destroyAudioRecorder();
    // Forward to the recorder; false without one.
    bool toggleAudioRecording();
    bool toggleRecordedPlayback();
    bool hasRecorder() const { return recorder != nullptr; }
    // Of the recorder; 0 and empty without one.
    double recordedSeconds() const;
    QByteArray recordedClip() const;

    // False when the clip cannot be played (no speaker, no resampler).
    bool createAudioPlayer(const QByteArray &clip);
    // Stops the player and deletes it later.
    void destroyAudioPlayer();
    // Forwards to the player; false without one.
    bool toggleAudioPlayback();
    bool hasPlayer() const { return !player.isNull(); }

signals:
    // From the recorder: whole seconds captured or played back, end of playback.
    void audioPos(uint secs);
    void playbackDone();
    // From the clip player: whole seconds played, end of the clip.
    void playerPos(uint secs);
    void playerDone();

private:
    std::unique_ptr<VoiceDevices> devices;
    std::unique_ptr<DevRecord> recorder;
    QPointer<DevPlayer> player;
};

#endif
