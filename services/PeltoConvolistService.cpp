#include "services/PeltoConvolistService.h"

#include "db/PeltoConvo.h"
#include "services/PeltoServiceGlobals.h"

PeltoConvolistService::PeltoConvolistService()
    : PeltoService(requestTimeoutMs)
{
}

PeltoConvolistService::~PeltoConvolistService() = default;

void PeltoConvolistService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    // Loads the cache from the table only when it is empty.
    result = PeltoCore::PeltoConvo::convoList();
    success = true;
    emit serviceExecuted(this);
}
