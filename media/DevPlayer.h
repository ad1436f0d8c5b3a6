#ifndef DEVPLAYER_H
#define DEVPLAYER_H

// Plays one voice clip (see VoiceClip) on the default speaker. The clip is
// converted to 44100 Hz once, when the player is made; a new clip needs a
// new player. States: stopped, playing; reaching the end leaves the player
// stopped with its position at the end.
//
// Threads: GUI thread only; the port delivers notify and idle there.

#include <QBuffer>
#include <QByteArray>
#include <QObject>

#include <memory>

class VoiceDevices;
class VoicePlaybackPort;

class DevPlayer : public QObject
{
    Q_OBJECT

public:
    // Null when there is no speaker or the clip cannot be converted (no
    // resampler): 8000 Hz bytes played as 44100 Hz would be noise.
    static std::unique_ptr<DevPlayer> create(VoiceDevices &devices, const QByteArray &clip);
    ~DevPlayer() override;

    // Returns whether the clip now plays.
    bool togglePlay();
    void stop();

    bool isPlaying() const { return playing; }
    // The clip at 44100 Hz, as played.
    const QByteArray &samples() const { return converted; }

signals:
    // Whole seconds played.
    void audioPos(uint secs);
    // The end of the clip was reached.
    void playbackDone();

private:
    DevPlayer(std::unique_ptr<VoicePlaybackPort> output, QByteArray samples);
    void update();
    void playerState();

    std::unique_ptr<VoicePlaybackPort> output;
    QByteArray converted;
    QBuffer playbackBuffer;
    bool playing = false;
};

#endif
