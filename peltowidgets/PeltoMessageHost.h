#pragma once

// What the message list and the attachment slots ask of the main window and
// the session screen: feature flags, the windows that viewers open over,
// sounds, and the actions behind the rows' buttons. The main window registers
// itself when it is built; without a host the feature flags read 0 and the
// message list takes no mouse input.
//
// Threads: GUI thread only.

class QWidget;

namespace PeltoCore {
class PeltoMessage;
class PeltoUser;
} // namespace PeltoCore

class PeltoMessageHost
{
public:
    // Feature flags of the main window.
    enum Feature {
        KeyVerificationFeature = 0x400, // prompts and buttons of key verification
        VideoFeature = 0x100000         // video player and video thumbnails
    };

    virtual ~PeltoMessageHost();

    static PeltoMessageHost *host();
    static void setHost(PeltoMessageHost *host);
    // False without a host.
    static bool hasFeature(Feature feature);

    virtual int featureFlags() = 0;
    // Parent of PDF viewers; it has the signal loggingout().
    virtual QWidget *mainWindow() = 0;
    // Parent of the picture viewer and the video player.
    virtual QWidget *currentScreen() = 0;
    // The setting "autoUnlockMsgs" is on and the messages page of the
    // session screen is in front, shown, not minimised.
    virtual bool autoOpenArrivals() = 0;
    virtual void openMessage(PeltoCore::PeltoMessage *message) = 0;
    virtual void playIncomingSound(PeltoCore::PeltoMessage *message) = 0;
    virtual void playDestructSound() = 0;
    virtual void destroyAudioPlayer() = 0;
    virtual void showUser(PeltoCore::PeltoUser *user) = 0;
    virtual void acceptKeyVerification(PeltoCore::PeltoMessage *message) = 0;
    virtual void answerKeyVerification(PeltoCore::PeltoMessage *message) = 0;
    virtual void deleteMessage(PeltoCore::PeltoMessage *message) = 0;

private:
    static PeltoMessageHost *current;
};
