/*
 * Holds the process-wide account pointer and the three link objects, which start out unset, and
 * empties them together in clear().
 */
#include "db/PeltoSessionLinks.h"

#include <atomic>

namespace {
std::atomic<PeltoCore::PeltoAccount *> sessionAccount{nullptr};
}

PeltoSessionLinks::Link<void(PeltoCore::PeltoInbox *)> PeltoSessionLinks::syncMessage;
PeltoSessionLinks::Link<void(PeltoCore::PeltoUser *, PeltoCore::PeltoInbox *)> PeltoSessionLinks::queueKeyUpdate;
PeltoSessionLinks::Link<void(PeltoCore::PeltoInbox *)> PeltoSessionLinks::forgetKeyUpdate;

void PeltoSessionLinks::setAccount(PeltoCore::PeltoAccount *account)
{
    sessionAccount.store(account);
}

PeltoCore::PeltoAccount *PeltoSessionLinks::account()
{
    return sessionAccount.load();
}

void PeltoSessionLinks::clear()
{
    sessionAccount.store(nullptr);
    // Each assignment waits for calls already inside that link, so clear() must not run from
    // within one.
    syncMessage = nullptr;
    queueKeyUpdate = nullptr;
    forgetKeyUpdate = nullptr;
}
