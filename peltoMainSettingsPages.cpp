// Built with pages.
#include "peltoMain.h"

void peltoMain::supportStart()
{
}

void peltoMain::supportDone(PeltoService *)
{
}

void peltoMain::shredStart()
{
}

void peltoMain::shredDone(PeltoService *)
{
}

void peltoMain::destructStart()
{
}

void peltoMain::destructDone(PeltoService *)
{
}

void peltoMain::notificationsStart()
{
}

void peltoMain::notificationsDone(PeltoService *)
{
}

void peltoMain::autounlockmsgsStart()
{
}

void peltoMain::autounlockmsgsDone(PeltoService *)
{
}

void peltoMain::connectionsStart()
{
}

void peltoMain::connectionsDone(PeltoService *)
{
}

void peltoMain::autolockStart()
{
}

void peltoMain::autolockDone(PeltoService *)
{
}

// A separate overload from the one below, which doesn't forward to it: a call with the address
// alone bypasses this one.
void peltoMain::setEmail(QString, bool)
{
}

void peltoMain::setEmail(QString)
{
}

// Returns false for every number, so a caller that checks it sees the change as not made. The
// one-argument overload answers the same, while setEmail has no result to check.
bool peltoMain::setPhone(QString, bool)
{
    return false;
}

bool peltoMain::setPhone(QString)
{
    return false;
}

// The action isn't read, so a null pointer does no harm here.
void peltoMain::setFontSize(QAction *)
{
}

void peltoMain::setTraySupport(bool)
{
}

void peltoMain::setTrayNetwork(bool)
{
}

void peltoMain::setAudioSupport(bool)
{
}

void peltoMain::setAudioDestruct(bool)
{
}

void peltoMain::setAutologoff(ulong)
{
}

void peltoMain::setShredderState(bool)
{
}

void peltoMain::setShredderSpeed(int)
{
}

void peltoMain::startSuperShredder()
{
}

void peltoMain::stopSuperShredder()
{
}

void peltoMain::cancelSuperShredder()
{
}

void peltoMain::setFinder(bool)
{
}

void peltoMain::setDestruct()
{
}

void peltoMain::setAutolock()
{
}
