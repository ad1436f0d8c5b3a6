// Built with messages.
#include "session/ScrSession.h"

void ScrSession::closePopups()
{
    peltoScreen::closePopups();
}

PeltoCore::PeltoMessage *ScrSession::currentMessage() const
{
    return nullptr;
}

void ScrSession::onMessageClicked(QListWidgetItem *)
{
}

void ScrSession::onMessageOpen()
{
}

void ScrSession::onShowErrors()
{
}

void ScrSession::onShowErrors(PeltoCore::PeltoMessage *)
{
}

void ScrSession::onMessageContext(QPoint)
{
}
