#ifndef PELTOSESSIONLINKS_H
#define PELTOSESSIONLINKS_H

#include <functional>

namespace PeltoCore {
class PeltoAccount;
class PeltoInbox;
class PeltoUser;
}

// Links from the stored messages and key pairs to the logged-in session,
// which lives in a higher layer. The session context sets them when it opens
// and clears them when it closes; each says what happens while it is unset.
// Set and cleared only while no other thread uses the store (login, logout);
// read from any thread.
class PeltoSessionLinks
{
public:
    // The session's account row (owned by the session context), or null.
    static void setAccount(PeltoCore::PeltoAccount *account);
    static PeltoCore::PeltoAccount *account();

    // Tells the server that another device may drop an opened message (the
    // state sync manager); unset, the message keeps its needsSync flag only.
    static std::function<void(PeltoCore::PeltoInbox *)> syncMessage;
    // Queues a message whose sender must be checked again once the sender's
    // keys are refreshed (the user key update manager); unset, nothing waits.
    static std::function<void(PeltoCore::PeltoUser *, PeltoCore::PeltoInbox *)> queueKeyUpdate;
    // Called by a waiting message that goes away, so no key update touches it.
    static std::function<void(PeltoCore::PeltoInbox *)> forgetKeyUpdate;

    static void clear();

private:
    PeltoSessionLinks() = delete;
};

#endif
