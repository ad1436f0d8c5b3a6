// Built with imports.
#include "session/ScrSession.h"

void ScrSession::loadFriendFinderSettings(QSettings *)
{
}

void ScrSession::setGoogleContactsReady(bool)
{
}

void ScrSession::setYahooContactsReady(bool)
{
}

void ScrSession::setOutlookContactsReady(bool)
{
}
