#pragma once

// What the list rows and delegates ask of the main window and the session
// screen. The widgets sit below the main window, so it registers itself here
// when it is built; without a host the rows fall back to the user's own names
// and every notice is dropped.
//
// Threads: GUI thread only, like the rows that call it.

#include <QString>

class Contact;
class ListConnector;
class PeltoNotifyList;

namespace PeltoCore {
class PeltoConvo;
class PeltoUser;
} // namespace PeltoCore

class PeltoListHost
{
public:
    virtual ~PeltoListHost();

    // The registered host, or null.
    static PeltoListHost *host();
    static void setHost(PeltoListHost *host);

    // The user's name as the screens show it; without a host the user's
    // display name. Null users give an empty text.
    static QString displayNameOf(PeltoCore::PeltoUser *user);
    static QString idTextOf(PeltoCore::PeltoUser *user);

    // Nickname or alias, else the ID as shown.
    virtual QString userDisplayName(PeltoCore::PeltoUser *user) = 0;
    virtual QString userIdText(PeltoCore::PeltoUser *user) = 0;
    // The logged-in user's name, as cached at login.
    virtual QString sessionUserName() = 0;
    // 0 block list, 1 allow list.
    virtual int privacyMode() = 0;

    virtual void notifyNewMessages(PeltoCore::PeltoConvo *convo) = 0;
    virtual void unreadCountChanged() = 0;
    virtual void refreshSelectedConvo(PeltoCore::PeltoConvo *convo) = 0;
    virtual void showContactJoinedTray(PeltoCore::PeltoUser *user) = 0;
    virtual void playContactSound(PeltoCore::PeltoUser *user) = 0;
    virtual void setCurrentUser(PeltoCore::PeltoUser *user) = 0;
    // Starts or opens the conversation with the current user.
    virtual void userconvoStart() = 0;
    // Looks the contact up and offers it as a friend.
    virtual void contactStart(Contact *contact) = 0;
    // Walks the list in a service thread for the connector.
    virtual void notifyviewStart(PeltoNotifyList *list, ListConnector *connector) = 0;
    // Shows or hides the friends page's empty-list frame.
    virtual void setFriendlessVisible(bool visible) = 0;

private:
    static PeltoListHost *current;
};
