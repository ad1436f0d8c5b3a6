// Built with messages.
#include "session/ScrSession.h"

void ScrSession::openConvo(PeltoCore::PeltoConvo *, PeltoNotifyList *)
{
}

void ScrSession::setUserList(PeltoNotifyList *, PeltoNotifyList *)
{
}

void ScrSession::showConvo(PeltoCore::PeltoConvo *)
{
}

void ScrSession::onConvoEdit(QListWidgetItem *)
{
}

void ScrSession::onConvoClicked(QListWidgetItem *)
{
}

void ScrSession::onConvoSelected()
{
}

void ScrSession::onConvoKill()
{
}

void ScrSession::onConvoContext(QPoint)
{
}

void ScrSession::onFriendsContext(QPoint)
{
}

bool ScrSession::styleConversationList()
{
    return false;
}
