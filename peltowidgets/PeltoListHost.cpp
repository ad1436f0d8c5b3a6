/*
 * Keeps the registered host in one static pointer and asks it for names and IDs, or the user
 * object itself when there is no host.
 */
#include "peltowidgets/PeltoListHost.h"

#include "db/PeltoUser.h"

PeltoListHost *PeltoListHost::current = nullptr;

PeltoListHost::~PeltoListHost()
{
    // A host that was already replaced must not unregister its successor.
    if (current == this)
        current = nullptr;
}

PeltoListHost *PeltoListHost::host()
{
    return current;
}

void PeltoListHost::setHost(PeltoListHost *host)
{
    current = host;
}

QString PeltoListHost::displayNameOf(PeltoCore::PeltoUser *user)
{
    if (!user)
        return QString();
    return current ? current->userDisplayName(user) : user->displayName();
}

QString PeltoListHost::idTextOf(PeltoCore::PeltoUser *user)
{
    if (!user)
        return QString();
    return current ? current->userIdText(user) : user->userId();
}
