#include "services/PeltoReaper.h"

#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"

void PeltoReaper::reap(PeltoService *svc)
{
    if (!svc)
        return;
    QThread::msleep(reapDelayMs);
    svc->quit();
    svc->wait();
    const int type = svc->type;
    // The count drops only once the object is gone, so a session close that
    // sees 0 knows no service of the type still touches the account.
    delete svc;
    if (type >= 0 && type < PeltoServiceTypeCount)
        liveServiceCounts[type].fetch_sub(1);
}
