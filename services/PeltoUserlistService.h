#ifndef PELTOUSERLISTSERVICE_H
#define PELTOUSERLISTSERVICE_H

#include "services/PeltoService.h"

class PeltoNotifyList;

// Hands the user cache's list back through the request road. Type 0,
// nothing loaded or posted, never fails.
//
// Threads: as PeltoService; `result` is read by the requester after
// serviceExecuteDone.
class PeltoUserlistService : public PeltoService
{
public:
    PeltoUserlistService();
    ~PeltoUserlistService() override;

    void serviceExecute(PeltoService *svc) override;

    // The user cache's list; not owned. Null until run.
    PeltoNotifyList *result = nullptr;
};

#endif
