#include "services/PeltoReaper.h"

#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"

void PeltoReaper::reap(PeltoService *svc)
{
    if (!svc)
        return;
    // Counted from the service's own release, so services released together
    // are not held up by each other's pause.
    const qint64 left = svc->released.isValid() ? reapDelayMs - svc->released.elapsed() : reapDelayMs;
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
    svc->quit();
    svc->wait();
    // Its receivers may be going on other threads meanwhile (a window that
    // closes). Cut while it is whole, its connections end under Qt's locks
    // before its destructor begins, an order the thread checker also sees.
    svc->disconnect();
    const int type = svc->type;
    noteServiceGone(svc);
    // The count drops only once the object is gone, so a session close that
    // sees 0 knows no service of the type still touches the account.
    delete svc;
    if (type >= 0 && type < PeltoServiceTypeCount)
        liveServiceCounts[type].fetch_sub(1);
}
