// Built with messages.
#include "session/ScrSession.h"

bool ScrSession::logoutBlocked = false;

void ScrSession::startStatusTimer()
{
}

void ScrSession::setAutoLogoff(int)
{
}

void ScrSession::showStatus(const QString &, int, bool)
{
}

void ScrSession::status()
{
}

void ScrSession::slotBlockLogoff()
{
}

void ScrSession::slotAllowLogoff()
{
}

void ScrSession::showNetworkState(PeltoNetworkStatusHandler::PeltoNetworkState)
{
}
