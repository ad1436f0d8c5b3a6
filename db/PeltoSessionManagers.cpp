#include "db/PeltoSessionManagers.h"

std::atomic<PeltoCore::PeltoPrivacyMan *> PeltoSessionManagers::privacyMan{nullptr};
std::atomic<PeltoCore::PeltoContactMan *> PeltoSessionManagers::contactMan{nullptr};
std::function<QString()> PeltoSessionManagers::appId;
std::function<int()> PeltoSessionManagers::friendFinderLimit;

void PeltoSessionManagers::clear()
{
    privacyMan = nullptr;
    contactMan = nullptr;
    appId = nullptr;
    friendFinderLimit = nullptr;
}
