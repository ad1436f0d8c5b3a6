// Built with login.
#include "peltoMain.h"

void peltoMain::reloginStart()
{
}

void peltoMain::reloginDone(PeltoService *)
{
}

void peltoMain::userlistStart()
{
}

void peltoMain::userlistDone(PeltoService *)
{
}

void peltoMain::convolistStart()
{
}

void peltoMain::convolistDone(PeltoService *)
{
}

void peltoMain::onDBDownloadStarted(bool)
{
}

void peltoMain::logout(bool, PeltoUtil::logoff_t)
{
}

void peltoMain::logout(bool)
{
}

void peltoMain::logout()
{
}

void peltoMain::suspend(PeltoCore::PeltoDevice *)
{
}

void peltoMain::suspendDone(PeltoService *)
{
}

// Separate from the terminateStart that takes two strings; the number of arguments decides which
// one runs.
void peltoMain::terminateStart(QString)
{
}

void peltoMain::terminateDone(PeltoService *)
{
}

void peltoMain::resetStart()
{
}

void peltoMain::resetDone(PeltoService *)
{
}

// Returns false for whatever name is given, the empty one included, so callers take their branch
// for a user who isn't logged in.
bool peltoMain::isLoggedInUser(QString)
{
    return false;
}

void peltoMain::notifyviewStop()
{
}

void peltoMain::findContact(Contact *)
{
}
