#ifndef SOUNDPORT_H
#define SOUNDPORT_H

// Plays a short sound file without waiting for it. QSoundPort plays through
// QSound; tests put a recording port in its place.
//
// Threads: GUI thread only.

#include <QString>

class SoundPort
{
public:
    virtual ~SoundPort() = default;
    virtual void play(const QString &file) = 0;
};

class QSoundPort : public SoundPort
{
public:
    void play(const QString &file) override;
};

#endif
