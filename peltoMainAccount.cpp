// Built with account.
#include "peltoMain.h"

void peltoMain::devinfoStart()
{
}

void peltoMain::devinfoDone(PeltoService *)
{
}

void peltoMain::syncStateStart(bool)
{
}

void peltoMain::syncStateDone(PeltoService *)
{
}

void peltoMain::slotUpdatePasswordShow(PeltoService *)
{
}

void peltoMain::slotChangePasswordDone(PeltoService *)
{
}

void peltoMain::slotChangePasswordShow()
{
}

void peltoMain::initiateUpdatePassword()
{
}

void peltoMain::changePasswordStart(const QString &, const QString &)
{
}

void peltoMain::updatePasswordStart(const QString &)
{
}
