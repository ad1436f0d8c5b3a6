#ifndef PELTOACCOUNTINFO_H
#define PELTOACCOUNTINFO_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include "app/PeltoDevice.h"
#include "app/PeltoLinkedId.h"

// What the server says about the logged-in account: its linked phone numbers
// and e-mail addresses (three slots each) and its devices. Owned by the
// session context; filled by the account-info request in its thread and read
// by the settings pages in the GUI thread once that request is done.
//
// A refresh replaces (deletes) every device while the account page, the
// console or a device suspension may be reading the list on another thread:
// the list changes only under `devicesGuard`, and readers on other threads
// take copies through deviceList(), never pointers into it.
class PeltoAccountInfo
{
public:
    static constexpr int slotCount = 3;

    PeltoAccountInfo();
    ~PeltoAccountInfo();
    PeltoAccountInfo(const PeltoAccountInfo &) = delete;
    PeltoAccountInfo &operator=(const PeltoAccountInfo &) = delete;

    // Empties the device list and the six slots and clears `flag`.
    void clear();
    // Reads a self-info reply; the core status goes into *holder (this
    // object's status when null). Returns the server code.
    int processSelfQueryResult(const QByteArray &reply, int *holder = nullptr);
    // The detail text of this installation's device, or the empty text.
    QString thisDeviceText(const QString &thisAppId) const;
    // A copy of the device list, taken under the guard.
    QList<PeltoCore::PeltoDevice> deviceList() const;

    qint32 status = 1;                 // status holder of the account wrappers
    PeltoLinkedId *phoneIds[slotCount] = {};
    PeltoLinkedId *emailIds[slotCount] = {};
    bool flag = false;
    QList<PeltoCore::PeltoDevice *> devices; // owned; changed under devicesGuard
    // Whether the lists above hold the server's latest answer: set by a
    // successful account-info request, cleared by clear() and by requests
    // that make the lists out of date (device suspend, termination).
    bool loaded = false;

private:
    mutable QMutex devicesGuard;

    void storeLinkedId(PeltoLinkedId *id);
    void replaceDevices(const QList<PeltoCore::PeltoDevice *> &list);
};

#endif
