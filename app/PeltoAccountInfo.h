#ifndef PELTOACCOUNTINFO_H
#define PELTOACCOUNTINFO_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "app/PeltoDevice.h"
#include "app/PeltoLinkedId.h"

// What the server says about the logged-in account: its linked phone numbers
// and e-mail addresses (three slots each) and its devices. Owned by the
// session context; filled by the account-info request in its thread and read
// by the settings pages in the GUI thread once that request is done.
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

    qint32 status = 1;                 // status holder of the account wrappers
    PeltoLinkedId *phoneIds[slotCount] = {};
    PeltoLinkedId *emailIds[slotCount] = {};
    bool flag = false;
    QList<PeltoCore::PeltoDevice *> devices; // owned
    // Whether the lists above hold the server's latest answer: set by a
    // successful account-info request, cleared by clear() and by requests
    // that make the lists out of date (device suspend, termination).
    bool loaded = false;

private:
    void storeLinkedId(PeltoLinkedId *id);
    void replaceDevices(const QList<PeltoCore::PeltoDevice *> &list);
};

#endif
