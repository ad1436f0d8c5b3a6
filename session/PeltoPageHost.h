#pragma once

// What the friends, new-conversation and edit-friend pages ask of the main
// window and of the session screen. The pages sit below both, so the session
// screen hands them one object that forwards to the two (setMain); tests hand
// them a stand-in.
//
// Threads: GUI thread only, like the pages that call it.

#include <QList>
#include <QString>

class UserMember;

namespace PeltoCore {
class PeltoConvo;
class PeltoUser;
} // namespace PeltoCore

class PeltoPageHost
{
public:
    virtual ~PeltoPageHost() = default;

    // --- The main window -----------------------------------------------------
    // Nickname when there is one, else the user ID as shown.
    virtual QString userDisplayName(PeltoCore::PeltoUser *user) = 0;
    // Whether the text names the logged-in account.
    virtual bool isLoggedInUser(const QString &name) = 0;
    // Creates (or opens) the conversation of the chosen recipients; with an
    // existing conversation, adds them to it.
    virtual void groupconvoStart(PeltoCore::PeltoConvo *existing) = 0;
    // Sends the key-verification request to the current friend.
    virtual void sendKeyVerificationStart() = 0;

    // --- The session screen --------------------------------------------------
    // The account's own name as the settings button shows it.
    virtual QString accountUserName() = 0;
    virtual void showError(const QString &text) = 0;
    // Asks the main window to add the typed ID as a friend.
    virtual void toFriend(const QString &id) = 0;
    // Every row of the friends list, in list order.
    virtual QList<UserMember *> friendRows() = 0;
};
