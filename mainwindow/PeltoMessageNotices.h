#ifndef PELTOMESSAGENOTICES_H
#define PELTOMESSAGENOTICES_H

// What the user hears and sees when new messages arrive in a conversation:
// the incoming sound unless it is the conversation on screen, and a balloon
// naming the last sender (or the group, for a named group) with the count of
// new messages. Each governed by its settings.
//
// Threads: GUI thread only (the conversation may be saved here, which takes
// the database semaphore).

class PeltoNotifyList;
class PeltoSettings;
class PeltoSounds;
class PeltoTray;
class QString;

namespace PeltoCore {
class PeltoConvo;
}

class PeltoMessageNotices
{
public:
    // All three must outlive this object.
    PeltoMessageNotices(PeltoSettings &settings, PeltoSounds &sounds, PeltoTray &tray);

    // openMessages: the message list of the conversation on screen, or null.
    void notifyNewMessages(PeltoCore::PeltoConvo *convo, const PeltoNotifyList *openMessages);

    // The balloon's title: the group's name for a conversation of two or more
    // members that has one, else the last sender's display name. A
    // conversation without a last sender takes its first member as such
    // (saved and announced); one without members gives an empty title.
    static QString balloonTitle(PeltoCore::PeltoConvo *convo);

private:
    PeltoSettings &settings;
    PeltoSounds &sounds;
    PeltoTray &tray;
};

#endif
