#ifndef PELTOCONVOLISTSERVICE_H
#define PELTOCONVOLISTSERVICE_H

#include "services/PeltoService.h"

class PeltoNotifyList;

// Makes sure the conversation cache is filled, in a service thread, and hands
// the cache's list back. Type 0, nothing posted, never fails.
//
// Threads: as PeltoService; `result` is read by the requester after
// serviceExecuteDone.
class PeltoConvolistService : public PeltoService
{
public:
    PeltoConvolistService();
    ~PeltoConvolistService() override;

    void serviceExecute(PeltoService *svc) override;

    // The conversation cache's list; not owned. Null until run.
    PeltoNotifyList *result = nullptr;
};

#endif
