// PeltoSessionContext: the key-pair upload that the key-pair factory starts,
// and what message sends read of the session.

#include "app/PeltoSessionContext.h"

#include <QObject>
#include <QSemaphore>

#include "db/PeltoKeyPairFactory.h"
#include "db/PeltoSessionManagers.h"
#include "services/PeltoKeypairService.h"
#include "services/PeltoMsgsendService.h"
#include "services/PeltoServiceGlobals.h"
#include "app/PeltoGlobals.h"

namespace {

// Runs in the factory's thread, which waits there for the upload type's
// permit, so uploads never overlap.
void makeKeypairRequest(PeltoCore::PeltoKeyPairFactory *factory, int number, bool fallback)
{
    // Without the request framework no request could run, and one that was
    // counted would hold the session close for good.
    if (!serviceManager)
        return;
    QSemaphore *limit = serviceLimit(6);
    if (limit)
        limit->acquire();
    // The permit may come free only once the session is closing, after the
    // close has stopped waiting for uploads.
    if (loggingOut) {
        if (limit)
            limit->release();
        return;
    }
    auto *service = new PeltoKeypairService(number, fallback, PeltoSessionManagers::currentAppId());
    QObject::connect(service, &PeltoService::serviceExecuteDone, factory, &PeltoCore::PeltoKeyPairFactory::cleanupreq);
    PeltoService::submit(service);
}

void releaseKeypairRequest(PeltoService *svc)
{
    PeltoService::release(svc);
}

} // namespace

void PeltoSessionContext::installSendRequests()
{
    PeltoCore::PeltoKeyPairFactory::setRequestMaker(&makeKeypairRequest, &releaseKeypairRequest);
    PeltoMsgsendService::accountDefaultTtl = [this]() { return status == 1 ? defaultTtl() : -1; };
}

void PeltoSessionContext::removeSendRequests()
{
    PeltoCore::PeltoKeyPairFactory::setRequestMaker(nullptr, nullptr);
    PeltoMsgsendService::accountDefaultTtl = nullptr;
}
