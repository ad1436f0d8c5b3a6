#ifndef PELTOSESSIONMANAGERS_H
#define PELTOSESSIONMANAGERS_H

#include <QMutex>
#include <QString>

#include <atomic>

#include "db/PeltoSessionLinks.h"

namespace PeltoCore {
class PeltoContactMan;
class PeltoPrivacyMan;
}

// The logged-in session's privacy-list and contact managers, and what their
// requests need of the session (its cached app ID, the friend finder's
// identifier limit), for the requests, which sit below the session context.
// The session context sets them when it opens and clears them when it closes;
// null (or empty) while nobody is logged in.
//
// Threads: set and cleared by the login and the closing thread, read by the
// requests' threads and the GUI. The manager pointers are atomic, the app ID
// is a copy under appIdGuard, the limit a link (PeltoSessionLinks::Link) whose
// change waits for the reads under way. The managers they name are deleted
// only after the close has waited for the requests that use them.
class PeltoSessionManagers
{
public:
    static std::atomic<PeltoCore::PeltoPrivacyMan *> privacyMan;
    static std::atomic<PeltoCore::PeltoContactMan *> contactMan;
    // The session's app ID (read from the core once when it opens), empty
    // without a session. A copy of the value is kept here, under a guard:
    // requests read it on their threads while the session opens and closes.
    static void setAppId(const QString &id);
    static QString currentAppId();
    // The friend finder's identifier limit from the login reply.
    static PeltoSessionLinks::Link<int()> friendFinderLimit;

    static int currentFriendFinderLimit() { return friendFinderLimit(); }
    static void clear();

private:
    PeltoSessionManagers() = delete;
    static QMutex appIdGuard;
    static QString appIdValue; // guarded by appIdGuard
};

#endif
