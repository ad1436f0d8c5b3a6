#include "app/PeltoAccountInfo.h"

#include "app/PeltoCoreBridge.h"

#include <QMutexLocker>

PeltoAccountInfo::PeltoAccountInfo() = default;

PeltoAccountInfo::~PeltoAccountInfo()
{
    clear();
}

void PeltoAccountInfo::clear()
{
    replaceDevices({});
    for (int i = 0; i < slotCount; ++i) {
        delete phoneIds[i];
        phoneIds[i] = nullptr;
        delete emailIds[i];
        emailIds[i] = nullptr;
    }
    flag = false;
    loaded = false;
}

void PeltoAccountInfo::replaceDevices(const QList<PeltoCore::PeltoDevice *> &list)
{
    QList<PeltoCore::PeltoDevice *> old;
    {
        QMutexLocker lock(&devicesGuard);
        old = devices;
        devices = list;
    }
    qDeleteAll(old);
}

QList<PeltoCore::PeltoDevice> PeltoAccountInfo::deviceList() const
{
    QMutexLocker lock(&devicesGuard);
    QList<PeltoCore::PeltoDevice> copies;
    copies.reserve(devices.size());
    for (const PeltoCore::PeltoDevice *device : devices)
        copies.append(*device);
    return copies;
}

void PeltoAccountInfo::storeLinkedId(PeltoLinkedId *id)
{
    PeltoLinkedId **slotSet = id->kind == 1 ? emailIds : phoneIds;
    for (int i = 0; i < slotCount; ++i) {
        if (slotSet[i] && slotSet[i]->text == id->text) {
            delete slotSet[i];
            slotSet[i] = nullptr;
        }
    }
    for (int i = 0; i < slotCount; ++i) {
        if (!slotSet[i]) {
            slotSet[i] = id;
            return;
        }
    }
    delete id; // all three slotSet of the kind are taken
}

int PeltoAccountInfo::processSelfQueryResult(const QByteArray &reply, int *holder)
{
    int *out = holder ? holder : &status;
    int32_t serverCode = 0;
    int32_t st = 0;
    CFDataRef replyCF = cfDataFromByteArray(reply);
    CFArrayRef records = peltoSelfQueryResult(activeSessionHandle(), replyCF, &serverCode, &st);
    releaseCFValues({replyCF});
    if (peltoIsError(st) || serverCode != 0 || !records || CFArrayGetCount(records) == 0) {
        if (records)
            freePeltoUserSelfArray(records);
        *out = st;
        return serverCode;
    }
    const auto *first = static_cast<const PeltoUserSelf *>(CFArrayGetValueAtIndex(records, 0));
    flag = first->flag != 0;
    if (first->linkedIds) {
        for (CFIndex i = 0; i < CFArrayGetCount(first->linkedIds); ++i) {
            const auto *record = static_cast<const PeltoLinkedIdRecord *>(CFArrayGetValueAtIndex(first->linkedIds, i));
            if (!record)
                continue;
            auto *id = new PeltoLinkedId;
            id->text = stringFromCFString(record->text, false);
            id->kind = record->kind == 1 ? 1 : 2;
            id->confirmed = record->confirmed != 0;
            storeLinkedId(id);
        }
    }
    QList<PeltoCore::PeltoDevice *> list;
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
    replaceDevices(list);
    freePeltoUserSelfArray(records);
    *out = st;
    return serverCode;
}

QString PeltoAccountInfo::thisDeviceText(const QString &thisAppId) const
{
    QMutexLocker lock(&devicesGuard);
    for (const PeltoCore::PeltoDevice *device : devices) {
        if (device->appId == thisAppId)
            return device->detail;
    }
    return QString();
}
