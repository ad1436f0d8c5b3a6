#ifndef PELTOSOUNDS_H
#define PELTOSOUNDS_H

// The program's three sounds and the settings that allow each. A sound that a
// static plugin supplies (":/plugin/<name>.wav") is played in place of the
// built-in one (":/audio/pelto_<name>.wav").
//
// Threads: GUI thread only.

#include <QString>

#include <memory>

class PeltoSettings;
class SoundPort;

class PeltoSounds
{
public:
    // Takes ownership of the port.
    PeltoSounds(PeltoSettings &settings, SoundPort *port);
    ~PeltoSounds();

    // An incoming message was shown: "audio" and "audioincoming".
    void playIncomingSound(bool messageIsIncoming);
    // A message was destroyed: "audio" and "audiodestruct".
    void playDestructSound();
    // A friend joined: "audiocontact" alone (the sounds switch is not asked).
    void playContactSound();
    // New messages arrived: "audio" and "audioconvo", and only when they are
    // not in the conversation the user has open.
    void playNewMessagesSound(bool inOpenConversation);

    // The file played for "incoming", "destruct" or "outgoing".
    static QString soundFile(const QString &name);

private:
    PeltoSettings &settings;
    std::unique_ptr<SoundPort> port;
};

#endif
