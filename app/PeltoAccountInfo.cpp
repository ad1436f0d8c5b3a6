/*
 * Keeps the account's devices and its linked phone and email ids, filled from the server's reply
 * to a self query and adjusted by single link changes. The object owns the heap entries behind its
 * lists, and guard covers both the lists and the fixed slot arrays. Readers get copies made under
 * the guard, so nothing they hold is deleted by a later update. The private helpers take no lock
 * themselves and rely on their callers for it.
 */
#include "app/PeltoAccountInfo.h"

#include "app/PeltoCoreBridge.h"

#include <QMutexLocker>

PeltoAccountInfo::PeltoAccountInfo() = default;

// The lists hold raw pointers, so clear() has to free them here.
PeltoAccountInfo::~PeltoAccountInfo()
{
    clear();
}

void PeltoAccountInfo::clear()
{
    {
        QMutexLocker lock(&guard);
        replaceDevices({});
        clearSlots();
    }
    flag = false;
    loaded = false;
}

void PeltoAccountInfo::clearSlots()
{
    for (int i = 0; i < slotCount; ++i) {
        delete phoneIds[i];
        phoneIds[i] = nullptr;
        delete emailIds[i];
        emailIds[i] = nullptr;
    }
}

// Deletes the old devices and takes over the new ones. The two lists must not share a pointer, or
// the kept entry would already be deleted. Call with guard held.
void PeltoAccountInfo::replaceDevices(const QList<PeltoCore::PeltoDevice *> &list)
{
    qDeleteAll(devices);
    devices = list;
}

QList<PeltoCore::PeltoDevice> PeltoAccountInfo::deviceList() const
{
    QMutexLocker lock(&guard);
    QList<PeltoCore::PeltoDevice> copies;
    copies.reserve(devices.size());
    for (const PeltoCore::PeltoDevice *device : devices)
        copies.append(*device);
    return copies;
}

// Kind 1 selects the email slots and every other value the phone slots, which matches how kinds
// are normalised to 1 or 2 when an entry is made.
PeltoLinkedId **PeltoAccountInfo::slotSet(int kind)
{
    return kind == 1 ? emailIds : phoneIds;
}

QList<PeltoLinkedId> PeltoAccountInfo::linkedIds(int kind) const
{
    QMutexLocker lock(&guard);
    QList<PeltoLinkedId> copies;
    // Kind 0 returns both sets, with phone ids (2) ahead of email ids (1). Unlike in slotSet, a
    // kind other than 0, 1 or 2 matches neither and gives an empty list.
    for (int k : {2, 1}) {
        if (kind != 0 && kind != k)
            continue;
        PeltoLinkedId *const *slotList = k == 1 ? emailIds : phoneIds;
        for (int i = 0; i < slotCount; ++i) {
            if (slotList[i])
                copies.append(*slotList[i]);
        }
    }
    return copies;
}

// Frees each slot with exactly this text and leaves a gap; the other entries do not move up, so
// loops over the slots must test for null.
void PeltoAccountInfo::dropLinkedId(int kind, const QString &text)
{
    PeltoLinkedId **slotList = slotSet(kind);
    for (int i = 0; i < slotCount; ++i) {
        if (slotList[i] && slotList[i]->text == text) {
            delete slotList[i];
            slotList[i] = nullptr;
        }
    }
}

void PeltoAccountInfo::linkChanged(int kind, const QString &text, bool linked)
{
    // Built before the lock is taken, which keeps the time under guard short.
    auto *entry = linked ? new PeltoLinkedId : nullptr;
    if (entry) {
        entry->text = text;
        entry->kind = kind == 1 ? 1 : 2;
        entry->confirmed = false;
    }
    QMutexLocker lock(&guard);
    // Dropping comes first for both directions. For an unlink it is the whole job; for a link it
    // prevents a duplicate and frees the old slot, so linking a known id again works even with
    // full slots and makes it unconfirmed.
    dropLinkedId(kind, text);
    if (!entry)
        return;
    PeltoLinkedId **slotList = slotSet(kind);
    for (int i = 0; i < slotCount; ++i) {
        if (!slotList[i]) {
            slotList[i] = entry;
            return;
        }
    }
    delete entry; // all three slotList taken: the new link is not kept
}

// Takes ownership of id: it ends up in a slot or is deleted, so the caller must not use the
// pointer afterwards. An entry with the same text is replaced. Call with guard held.
void PeltoAccountInfo::storeLinkedId(PeltoLinkedId *id)
{
    PeltoLinkedId **slotList = slotSet(id->kind);
    for (int i = 0; i < slotCount; ++i) {
        if (slotList[i] && slotList[i]->text == id->text) {
            delete slotList[i];
            slotList[i] = nullptr;
        }
    }
    for (int i = 0; i < slotCount; ++i) {
        if (!slotList[i]) {
            slotList[i] = id;
            return;
        }
    }
    delete id; // all three slotList of the kind are taken
}

// Reports two results: the server's code as the return value and the core's status through holder,
// which may be null.
int PeltoAccountInfo::processSelfQueryResult(const QByteArray &reply, int *holder)
{
    int scratch = 1;
    int *out = holder ? holder : &scratch;
    int32_t serverCode = 0;
    int32_t st = 0;
    CFDataRef replyCF = cfDataFromByteArray(reply);
    CFArrayRef records = peltoSelfQueryResult(activeSessionHandle(), replyCF, &serverCode, &st);
    releaseCFValues({replyCF});
    // On any failure, or with no records, the stored lists and flag stay as they were.
    if (peltoIsError(st) || serverCode != 0 || !records || CFArrayGetCount(records) == 0) {
        if (records)
            freePeltoUserSelfArray(records);
        *out = st;
        return serverCode;
    }
    // Everything is read from the records first; the lists change in one
    // step under the guard.
    const auto *first = static_cast<const PeltoUserSelf *>(CFArrayGetValueAtIndex(records, 0));
    // Copied now because first points into the records, which are freed before flag is set.
    const bool syncFlag = first->flag != 0;
    QList<PeltoLinkedId *> ids;
    if (first->linkedIds) {
        for (CFIndex i = 0; i < CFArrayGetCount(first->linkedIds); ++i) {
            const auto *record = static_cast<const PeltoLinkedIdRecord *>(CFArrayGetValueAtIndex(first->linkedIds, i));
            if (!record)
                continue;
            auto *id = new PeltoLinkedId;
            id->text = stringFromCFString(record->text, false);
            id->kind = record->kind == 1 ? 1 : 2;
            id->confirmed = record->confirmed != 0;
            ids.append(id);
        }
    }
    QList<PeltoCore::PeltoDevice *> list;
    // For record flags 0, 0, 1 the first device counts as active, the second as suspended and the
    // third as active.
    for (CFIndex i = 0; i < CFArrayGetCount(records); ++i) {
        const auto *r = static_cast<const PeltoUserSelf *>(CFArrayGetValueAtIndex(records, i));
        // The core's record flag says whether the device is active, except
        // on the first record, where it carries the account's sync mode: the
        // first device counts as active.
        const bool suspended = i > 0 && r->flag == 0;
        list.append(new PeltoCore::PeltoDevice(stringFromCFString(r->appId, false), stringFromCFString(r->second, false),
                                               stringFromCFString(r->name, false), stringFromCFString(r->detail, false),
                                               suspended, cfNumberToLong(r->lastLogin, false)));
    }
    freePeltoUserSelfArray(records);
    {
        QMutexLocker lock(&guard);
        for (PeltoLinkedId *id : ids)
            storeLinkedId(id);
        replaceDevices(list);
    }
    flag = syncFlag;
    *out = st;
    return serverCode;
}

// Gives the detail of the first device with this id. An empty result can mean an unknown id or a
// device with an empty detail.
QString PeltoAccountInfo::thisDeviceText(const QString &thisAppId) const
{
    QMutexLocker lock(&guard);
    for (const PeltoCore::PeltoDevice *device : devices) {
        if (device->appId == thisAppId)
            return device->detail;
    }
    return QString();
}
