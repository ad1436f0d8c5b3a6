/*
 * Keeps the registered host in a static pointer and tests its feature bits.
 */
#include "peltowidgets/PeltoMessageHost.h"

PeltoMessageHost *PeltoMessageHost::current = nullptr;

PeltoMessageHost::~PeltoMessageHost()
{
    // Destroying a host that was replaced earlier leaves the newer one registered.
    if (current == this)
        current = nullptr;
}

PeltoMessageHost *PeltoMessageHost::host()
{
    return current;
}

void PeltoMessageHost::setHost(PeltoMessageHost *host)
{
    current = host;
}

bool PeltoMessageHost::hasFeature(Feature feature)
{
    return current && (current->featureFlags() & feature) != 0;
}
