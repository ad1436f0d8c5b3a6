/*
 * Picks a device by its position in the loaded account list, submits its suspension and waits for
 * the outcome.
 */
#include "script/PeltoSuspendDevice.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoSessionContext.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoDevicesuspendService.h"

PeltoSuspendDevice::PeltoSuspendDevice()
    : PeltoScriptCommand(QStringLiteral("devsuspend"), 0, 1, QStringLiteral("i"))
{
}

QString PeltoSuspendDevice::help()
{
    return QStringLiteral("tell the server to suspend the nth device on the devices list");
}

bool PeltoSuspendDevice::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const int n = words.at(1).toInt();
    PeltoSessionContext *context = liveSessionContext();
    if (!context || !context->accountInfo || !context->accountInfo->loaded)
        return false;
    // Copies: a refresh on another thread deletes the listed records.
    const QList<PeltoCore::PeltoDevice> devices = context->accountInfo->deviceList();
    // Positions count from 0: with three devices, 0 to 2 are accepted.
    if (n < 0 || n >= devices.size())
        return false;
    const PeltoCore::PeltoDevice &device = devices.at(n);
    // The device this client runs as, and one whose flag is set, are refused before anything is
    // submitted.
    if (device.appId == cachedAppId(context) || device.flag)
        return false;
    // The pointer leads into the local list, which lives until the wait is over.
    return submitAndWait(new PeltoDevicesuspendService(&device), &PeltoCommandLine::suspendDone);
}
