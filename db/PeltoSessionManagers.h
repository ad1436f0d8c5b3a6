#ifndef PELTOSESSIONMANAGERS_H
#define PELTOSESSIONMANAGERS_H

#include <QString>

#include <atomic>
#include <functional>

namespace PeltoCore {
class PeltoContactMan;
class PeltoPrivacyMan;
}

// The logged-in session's privacy-list and contact managers, and what their
// requests need of the session (its cached app ID, the friend finder's
// identifier limit), for the requests, which sit below the session context.
// The session context sets them when it opens and clears them when it closes;
// null (or empty) while nobody is logged in. Read from any thread.
class PeltoSessionManagers
{
public:
    static std::atomic<PeltoCore::PeltoPrivacyMan *> privacyMan;
    static std::atomic<PeltoCore::PeltoContactMan *> contactMan;
    // The session's cached app ID (fetched from the core once), empty without
    // a session.
    static std::function<QString()> appId;
    // The friend finder's identifier limit from the login reply.
    static std::function<int()> friendFinderLimit;

    static QString currentAppId() { return appId ? appId() : QString(); }
    static int currentFriendFinderLimit() { return friendFinderLimit ? friendFinderLimit() : 0; }
    static void clear();

private:
    PeltoSessionManagers() = delete;
};

#endif
