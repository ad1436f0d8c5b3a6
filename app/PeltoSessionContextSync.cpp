// PeltoSessionContext: the user key update and state sync managers of the
// session, and the links through which opened messages reach them.

#include "app/PeltoSessionContext.h"

#include "db/PeltoInbox.h"
#include "db/PeltoSessionLinks.h"
#include "db/PeltoStateSyncMan.h"
#include "db/PeltoUserKeyUpdateMan.h"

void PeltoSessionContext::makeSyncManagers()
{
    // Their requests carry the app ID read when the context was made.
    keyUpdateMan = new PeltoCore::PeltoUserKeyUpdateMan(appIdCache);
    stateSyncMan = new PeltoCore::PeltoStateSyncMan(appIdCache);
    PeltoCore::PeltoUserKeyUpdateMan *keys = keyUpdateMan;
    PeltoCore::PeltoStateSyncMan *sync = stateSyncMan;
    PeltoSessionLinks::queueKeyUpdate = [keys](PeltoCore::PeltoUser *user, PeltoCore::PeltoInbox *message) {
        keys->addItem(user, message);
    };
    PeltoSessionLinks::forgetKeyUpdate = [keys](PeltoCore::PeltoInbox *message) { keys->forget(message); };
    PeltoSessionLinks::syncMessage = [sync](PeltoCore::PeltoInbox *message) { sync->syncMessage(message); };
}

void PeltoSessionContext::stopSyncManagers()
{
    // Opened messages no longer reach the managers; updates still queued go,
    // and the requests under way end before the caches are emptied.
    PeltoSessionLinks::queueKeyUpdate = nullptr;
    PeltoSessionLinks::syncMessage = nullptr;
    if (keyUpdateMan) {
        keyUpdateMan->clear();
        keyUpdateMan->waitForRequests();
    }
    // Acknowledgements still under way change their messages when answered.
    if (stateSyncMan)
        stateSyncMan->waitForRequests();
}

void PeltoSessionContext::deleteSyncManagers()
{
    delete keyUpdateMan;
    keyUpdateMan = nullptr;
    delete stateSyncMan;
    stateSyncMan = nullptr;
}
