#ifndef PELTODEVICE_H
#define PELTODEVICE_H

#include <QString>
#include <QtGlobal>

namespace PeltoCore {

// One device of the logged-in account, as the self-info reply lists it.
// A plain value; the account information owns its list of them.
class PeltoDevice
{
public:
    PeltoDevice() = default;
    PeltoDevice(const QString &appId_, const QString &second_, const QString &name_, const QString &detail_,
                bool flag_, qint32 lastLogin_)
        : appId(appId_), second(second_), name(name_), detail(detail_), flag(flag_), lastLogin(lastLogin_)
    {
    }

    QString appId;   // compared with this installation's app ID; what a device suspend sends
    QString second;  // the platform
    QString name;    // shown in the device list
    QString detail;  // shown shortened after the name; sent for this installation at a password change
    bool flag = false; // suspended: the device may no longer use the account
    qint32 lastLogin = 0; // Unix seconds
};

} // namespace PeltoCore

#endif
