#ifndef PELTOSESSIONLINKS_H
#define PELTOSESSIONLINKS_H

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <functional>
#include <utility>

namespace PeltoCore {
class PeltoAccount;
class PeltoInbox;
class PeltoUser;
}

// Links from the stored messages and key pairs to the logged-in session,
// which lives in a higher layer. The session context sets them when it opens
// and clears them when it closes; each says what happens while it is unset.
//
// Threads: set and cleared by the login and the closing thread; called from
// any thread (openings on the GUI and console threads, a message's last
// drop on any). Each link is a Link: its target under the link's own guard,
// and a change of target waits for the calls under way, so none runs into a
// manager the close is about to delete.
class PeltoSessionLinks
{
public:
    template <typename Signature>
    class Link;

    template <typename Result, typename... Args>
    class Link<Result(Args...)>
    {
    public:
        using Target = std::function<Result(Args...)>;

        Link() = default;
        Link(const Link &) = delete;
        Link &operator=(const Link &) = delete;

        // Replaces (or, with null, unsets) the target once no call runs it;
        // calls that come meanwhile wait for the new one.
        Link &operator=(Target target)
        {
            Target old;
            {
                QMutexLocker lock(&guard);
                ++changes;
                while (calls > 0)
                    idle.wait(&guard);
                old.swap(current);
                current = std::move(target);
                --changes;
                idle.wakeAll();
            }
            return *this;
        }
        explicit operator bool() const
        {
            QMutexLocker lock(&guard);
            return bool(current);
        }
        // Runs the target outside the guard; an unset link gives Result().
        Result operator()(Args... args) const
        {
            {
                QMutexLocker lock(&guard);
                while (changes > 0)
                    idle.wait(&guard);
                if (!current)
                    return Result();
                ++calls;
            }
            const CallEnd end(*this);
            // Not replaced while counted, so read without the guard.
            return current(std::forward<Args>(args)...);
        }

    private:
        struct CallEnd
        {
            explicit CallEnd(const Link &link) : link(link) {}
            ~CallEnd()
            {
                QMutexLocker lock(&link.guard);
                if (--link.calls == 0)
                    link.idle.wakeAll();
            }
            const Link &link;
        };

        mutable QMutex guard;
        mutable QWaitCondition idle;
        mutable int calls = 0;
        int changes = 0;
        Target current;
    };

    // The session's account row (owned by the session context), or null.
    static void setAccount(PeltoCore::PeltoAccount *account);
    static PeltoCore::PeltoAccount *account();

    // Tells the server that another device may drop an opened message (the
    // state sync manager); unset, the message keeps its needsSync flag only.
    static Link<void(PeltoCore::PeltoInbox *)> syncMessage;
    // Queues a message whose sender must be checked again once the sender's
    // keys are refreshed (the user key update manager); unset, nothing waits.
    static Link<void(PeltoCore::PeltoUser *, PeltoCore::PeltoInbox *)> queueKeyUpdate;
    // Called by a waiting message that goes away, so no key update touches it.
    static Link<void(PeltoCore::PeltoInbox *)> forgetKeyUpdate;

    static void clear();

private:
    PeltoSessionLinks() = delete;
};

#endif
