// Built with messages.
#include "peltoMain.h"

void peltoMain::messageStart()
{
}

void peltoMain::messageDone(PeltoService *)
{
}

void peltoMain::resendStart()
{
}

void peltoMain::resendDone(PeltoService *)
{
}

void peltoMain::refreshStart()
{
}

void peltoMain::refreshDone(PeltoService *)
{
}

void peltoMain::sendKeyVerificationStart()
{
}

void peltoMain::sendAndDeleteMsg(PeltoCore::PeltoUser *, QString)
{
}

// Returns false without reading the pointer, so null gives the same answer as a real message and
// nothing is opened.
bool peltoMain::openMessage(PeltoCore::PeltoMessage *)
{
    return false;
}

void peltoMain::killMessage()
{
}

void peltoMain::copyMessage()
{
}
