/*
 * Answers a user list request by pointing `result` at the user cache itself, without copying, and
 * then emits serviceExecuted. Calls meant for another service are ignored.
 */
#include "services/PeltoUserlistService.h"

#include "db/PeltoDatabase.h"
#include "services/PeltoServiceGlobals.h"

PeltoUserlistService::PeltoUserlistService()
    : PeltoService(requestTimeoutMs)
{
}

PeltoUserlistService::~PeltoUserlistService() = default;

void PeltoUserlistService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    result = &userCache;
    success = true;
    emit serviceExecuted(this);
}
