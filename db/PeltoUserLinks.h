#ifndef PELTOUSERLINKS_H
#define PELTOUSERLINKS_H

#include <functional>

#include <QString>

namespace PeltoCore {
class PeltoUser;
}

// Links from the user objects to parts of the logged-in session that live
// elsewhere (account, contact manager, privacy list, conversations). The
// session connects them at login and clears them at logout; until then each
// falls back as documented, so users work without a session context.
//
// Threads: set by the session context's constructor before it starts its
// managers and requests, cleared by closeSession after they have stopped; in
// between only read (called) by any thread that changes a user.
class PeltoUserLinks
{
public:
    // Marks the account as needing a contact backup and saves it.
    static std::function<void()> markBackupNeeded;
    // Starts a contact backup at once; when empty, the account is marked
    // instead, so the change still reaches the next backup.
    static std::function<void()> startBackup;
    // Row id of the session's privacy list; when empty, users on the list are
    // stored with 1 so the flag survives a reload.
    static std::function<int()> privacyListRowId;
    // The logged-in user name as the session keeps it; when empty, the core is
    // asked directly.
    static std::function<QString()> sessionUserName;
    // Tells every conversation that has the user as member that it changed:
    // the conversations connect it (filling an empty convo cache first, then
    // emitting convoCache.changedItem for each conversation whose members
    // include the user). Called in the thread of the change, after the user's
    // own changedItem, with no cache semaphore held.
    static std::function<void(PeltoCore::PeltoUser *)> announceToConversations;

    // Drops every link (at logout).
    static void clear();

    static void backupNeeded();
    static void backupNow();

private:
    PeltoUserLinks() = delete;
};

#endif
