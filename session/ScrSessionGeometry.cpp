// Built with messages.
#include "session/ScrSession.h"

void ScrSession::adoptGeometry(peltoScreen *previous)
{
    peltoScreen::adoptGeometry(previous);
}

void ScrSession::setSavedGeometry(const QRect &)
{
}

void ScrSession::expand()
{
    peltoScreen::expand();
}

void ScrSession::contentStackHandleCollapseButtonSlot()
{
}
