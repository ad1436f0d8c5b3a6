// PeltoSessionContext: the privacy-list and contact managers of the session,
// the requests they start, and what the login reply tells them.

#include "app/PeltoSessionContext.h"

#include <QCoreApplication>
#include <QThread>

#include "app/PeltoGlobals.h"
#include "db/PeltoAccount.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoPrivacyMan.h"
#include "db/PeltoSessionManagers.h"
#include "db/PeltoUserLinks.h"
#include "services/PeltoContactsFromBackupService.h"
#include "services/PeltoContactsToBackupService.h"
#include "services/PeltoFriendFinderService.h"
#include "services/PeltoPrivacyGetlistService.h"

using PeltoCore::PeltoContactMan;
using PeltoCore::PeltoPrivacyMan;

namespace {

void releaseService(PeltoService *svc)
{
    PeltoService::release(svc);
}

// Without the request framework (no service manager) no request could run,
// and one that was counted would hold the session close for good.
template <typename Service, typename Manager, typename Slot>
PeltoService *submitFor(Manager *manager, Slot slot)
{
    if (!serviceManager)
        return nullptr;
    auto *service = new Service;
    QObject::connect(service, &PeltoService::serviceExecuteDone, manager, slot);
    PeltoService::submit(service);
    return service;
}

void installRequestMakers()
{
    PeltoPrivacyMan::setRequestMaker(
        [](PeltoPrivacyMan *man) {
            return submitFor<PeltoPrivacyGetlistService>(man, &PeltoPrivacyMan::privacyDone);
        },
        &releaseService);
    PeltoContactMan::RequestMakers makers;
    makers.toBackup = [](PeltoContactMan *man) {
        return submitFor<PeltoContactsToBackupService>(man, &PeltoContactMan::sendBackupDone);
    };
    makers.fromBackup = [](PeltoContactMan *man) {
        return submitFor<PeltoContactsFromBackupService>(man, &PeltoContactMan::getBackupDone);
    };
    makers.friendFinder = [](PeltoContactMan *man) {
        return submitFor<PeltoFriendFinderService>(man, &PeltoContactMan::friendFinderDone);
    };
    makers.stopFinder = [](PeltoService *svc) { static_cast<PeltoFriendFinderService *>(svc)->stop(); };
    makers.release = &releaseService;
    PeltoContactMan::setRequestMakers(makers);
}

} // namespace

void PeltoSessionContext::makePrivacyMan()
{
    installRequestMakers();
    PeltoSessionManagers::setAppId(appIdCache);
    PeltoSessionManagers::friendFinderLimit = [this]() { return friendFinderLimit.load(); };
    privacyMan = new PeltoPrivacyMan(account);
    PeltoSessionManagers::privacyMan = privacyMan;
    PeltoUserLinks::privacyListRowId = [this]() { return qint32(privacyMan->id); };
}

void PeltoSessionContext::makeContactMan()
{
    contactMan = new PeltoContactMan(account);
    PeltoSessionManagers::contactMan = contactMan;
    // Every change that the backup carries is counted, so an upload under
    // way does not clear the mark of a change made after its data was taken.
    PeltoUserLinks::markBackupNeeded = [this]() {
        contactMan->noteChange();
        account->needsBackup = true;
        account->modified = true;
        account->save();
    };
    PeltoUserLinks::startBackup = [this]() {
        PeltoUserLinks::markBackupNeeded();
        contactMan->sendBackup();
    };
}

void PeltoSessionContext::privacyAndBackupAtLogin(const PeltoLoginResult &result)
{
    if (privacyMan && result.privacyListTime > privacyMan->lastUpdate)
        privacyMan->resetList();
    if (contactMan)
        contactMan->syncBackup(result.backupVersion);
}

void PeltoSessionContext::flushBackupAndStopFinder()
{
    if (!contactMan)
        return;
    contactMan->flushBackup();
    contactMan->stopFriendFinder();
}

// The stopped friend finder ends at once (its waits wake on the stop and a
// batch request has a time-out); it must have handed itself back before the
// store it writes to closes.
void PeltoSessionContext::waitForFriendFinder()
{
    while (contactMan && contactMan->findersAlive.load() > 0) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

void PeltoSessionContext::dropPrivacyAndContactMen()
{
    PeltoSessionManagers::clear();
    delete privacyMan;
    privacyMan = nullptr;
    delete contactMan;
    contactMan = nullptr;
}
