/*
 * Defines the static session state that requests read: two atomic manager pointers, an app ID
 * copied under its mutex, and the limit link.
 */
#include "db/PeltoSessionManagers.h"

#include <QMutexLocker>

std::atomic<PeltoCore::PeltoPrivacyMan *> PeltoSessionManagers::privacyMan{nullptr};
std::atomic<PeltoCore::PeltoContactMan *> PeltoSessionManagers::contactMan{nullptr};
PeltoSessionLinks::Link<int()> PeltoSessionManagers::friendFinderLimit;
QMutex PeltoSessionManagers::appIdGuard;
QString PeltoSessionManagers::appIdValue;

void PeltoSessionManagers::setAppId(const QString &id)
{
    QMutexLocker lock(&appIdGuard);
    appIdValue = id;
}

QString PeltoSessionManagers::currentAppId()
{
    QMutexLocker lock(&appIdGuard);
    return appIdValue;
}

void PeltoSessionManagers::clear()
{
    privacyMan = nullptr;
    contactMan = nullptr;
    setAppId(QString());
    // Waits for limit reads under way; the pointers are already null by then.
    friendFinderLimit = nullptr;
}
