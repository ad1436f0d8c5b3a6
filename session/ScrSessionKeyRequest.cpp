// Built with friends.
#include "session/ScrSession.h"

void ScrSession::acceptKeyRequest(PeltoCore::PeltoMessage *)
{
}

void ScrSession::keyValidateOnCancel()
{
}
