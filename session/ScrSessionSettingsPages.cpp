// Built with pages.
#include "session/ScrSession.h"

void ScrSession::clearIDConnectionInputs()
{
}

int ScrSession::defaultDestructTime() const
{
    return 0;
}

void ScrSession::setAutolock(int, int)
{
}

void ScrSession::onPhoneRemoveSlot(QString)
{
}

void ScrSession::phoneAddedSlot(bool)
{
}

void ScrSession::phoneRemovedSlot(bool)
{
}

void ScrSession::onEmailAddSlot(QString)
{
}

void ScrSession::emailAddedSlot(bool)
{
}

void ScrSession::onEmailRemoveSlot(QString)
{
}

void ScrSession::emailRemovedSlot(bool)
{
}

void ScrSession::handleSuperShredderProgress(int)
{
}

void ScrSession::shredDone(bool)
{
}

void ScrSession::setupSupportPage()
{
}

void ScrSession::prepareIDConnectionsPage(PeltoSessionContext *)
{
}

void ScrSession::prepareShredderPage(PeltoSessionContext *)
{
}

void ScrSession::prepareBlockListPage(PeltoSessionContext *)
{
}

void ScrSession::prepareDefaultDestructionPage(PeltoSessionContext *)
{
}

void ScrSession::finishDefaultDestructionPage(PeltoSessionContext *)
{
}

bool ScrSession::hasPhoneConnection(const QString &) const
{
    return false;
}

void ScrSession::enablePhoneInput()
{
}
