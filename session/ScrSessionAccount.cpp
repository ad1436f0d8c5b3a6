// Built with account.
#include "session/ScrSession.h"

#include "peltoMain.h"

void ScrSession::connectPasswordPages()
{
    // The prompt after a password change on another device; the slot
    // disconnects itself, so it comes once in the life of the screen.
    updatePasswordPrompt = connect(main, &peltoMain::signalPasswordChangeReceived, this,
                                   &ScrSession::slotInitiateUpdatePassword, Qt::QueuedConnection);
}

void ScrSession::slotChangePasswordResponseHandler(bool, QString, bool)
{
}

void ScrSession::slotUpdatePasswordResponseHandler(bool, QString)
{
}

void ScrSession::onDeviceClicked(MenuDevice *)
{
}

void ScrSession::onTerminate()
{
}

void ScrSession::onMultipleDevices(bool)
{
}

void ScrSession::prepareAccountPage(PeltoSessionContext *)
{
}

void ScrSession::prepareChangePasswordPage(PeltoSessionContext *)
{
}

void ScrSession::prepareUpdatePasswordPage()
{
}
