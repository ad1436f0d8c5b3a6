/*
 * Prints the number of devices on the account and then one numbered line per device, marking
 * suspended ones and the device this client runs on. It works from a copy of the list in the live
 * session context.
 */
#include "script/PeltoDispAccount.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoSessionContext.h"
#include "script/PeltoScriptRun.h"
#include "script/PeltoScriptServices.h"

#include <QDateTime>

PeltoDispAccount::PeltoDispAccount()
    : PeltoScriptCommand(QStringLiteral("dispaccount"), 0, 0, QString())
{
}

QString PeltoDispAccount::help()
{
    return QStringLiteral("display information about current account");
}

bool PeltoDispAccount::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    PeltoSessionContext *context = liveSessionContext();
    // No session is a failure, whereas account information that is not loaded yet prints nothing
    // and counts as success.
    if (!context)
        return false;
    PeltoAccountInfo *info = context->accountInfo;
    if (!info || !info->loaded)
        return true;
    // Copies: a refresh on another thread deletes the listed records.
    const QList<PeltoCore::PeltoDevice> devices = info->deviceList();
    scriptRun.print(QStringLiteral("devices: %1").arg(devices.size()));
    const QString thisApp = cachedAppId(context);
    for (int i = 0; i < devices.size(); ++i) {
        const PeltoCore::PeltoDevice *device = &devices.at(i);
        // A last login of 0 or less is shown as "-" instead of a date around 1970.
        const QString lastLogin = device->lastLogin > 0
            ? QDateTime::fromSecsSinceEpoch(device->lastLogin).toString(Qt::ISODate)
            : QStringLiteral("-");
        // The optional marks carry their own leading space, so a device without them gets no
        // trailing gap.
        scriptRun.print(QStringLiteral("%1: %2 (%3) %4 last login %5%6%7")
                            .arg(i)
                            .arg(device->name, device->second, device->detail, lastLogin)
                            .arg(device->flag ? QStringLiteral(" suspended") : QString())
                            .arg(device->appId == thisApp ? QStringLiteral(" this device") : QString()));
    }
    return true;
}
