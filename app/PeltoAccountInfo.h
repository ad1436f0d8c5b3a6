#ifndef PELTOACCOUNTINFO_H
#define PELTOACCOUNTINFO_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>

#include "app/PeltoDevice.h"
#include "app/PeltoLinkedId.h"

// What the server says about the logged-in account: its linked phone numbers
// and e-mail addresses (three slots each) and its devices. Owned by the
// session context; filled by the account-info request in its thread and read
// by the settings pages in the GUI thread once that request is done.
//
// Threads: the account-info, ID-link, suspend, termination and sync requests
// change it on their threads while the settings pages, the password change
// and the console read it. The device list and the six slots are changed and
// read only under `guard`; the records they point to are replaced (deleted),
// never changed in place, so a reader on another thread takes copies
// (deviceList(), linkedIds()) and never keeps a pointer into them. `flag` and
// `loaded` are atomic. The core calls' statuses are their callers' alone.
class PeltoAccountInfo
{
public:
    static constexpr int slotCount = 3;

    PeltoAccountInfo();
    ~PeltoAccountInfo();
    PeltoAccountInfo(const PeltoAccountInfo &) = delete;
    PeltoAccountInfo &operator=(const PeltoAccountInfo &) = delete;

    // Empties the device list and the six slots and clears `flag` and `loaded`.
    void clear();
    // Reads a self-info reply; the core status goes into *holder when given.
    // Returns the server code.
    int processSelfQueryResult(const QByteArray &reply, int *holder = nullptr);
    // The detail text of this installation's device, or the empty text.
    QString thisDeviceText(const QString &thisAppId) const;
    // A copy of the device list, taken under the guard.
    QList<PeltoCore::PeltoDevice> deviceList() const;
    // Copies of the filled slots of a kind (1 e-mail, 2 phone; 0 both, the
    // phone numbers first), in slot order.
    QList<PeltoLinkedId> linkedIds(int kind = 0) const;
    // After the server took a link or an unlink of text: its slots are
    // emptied and, for a link, an unconfirmed entry goes into the first free slot
    // of the kind (none free: it is not kept).
    void linkChanged(int kind, const QString &text, bool linked);

    // Under guard; a test's own object, which no other thread reaches, may
    // be filled directly.
    PeltoLinkedId *phoneIds[slotCount] = {};
    PeltoLinkedId *emailIds[slotCount] = {};
    QList<PeltoCore::PeltoDevice *> devices; // owned
    // The account's sync mode, as the server last said or took it.
    std::atomic<bool> flag{false};
    // Whether the lists above hold the server's latest answer: set by a
    // successful account-info request, cleared by clear() and by requests
    // that make the lists out of date (device suspend, termination).
    std::atomic<bool> loaded{false};

private:
    mutable QMutex guard;

    // These expect the guard held.
    PeltoLinkedId **slotSet(int kind);
    void storeLinkedId(PeltoLinkedId *id);
    void dropLinkedId(int kind, const QString &text);
    void clearSlots();
    void replaceDevices(const QList<PeltoCore::PeltoDevice *> &list);
};

#endif
