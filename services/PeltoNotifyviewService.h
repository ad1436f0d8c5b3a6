#ifndef PELTONOTIFYVIEWSERVICE_H
#define PELTONOTIFYVIEWSERVICE_H

#include "services/PeltoService.h"

#include <atomic>

class PeltoDBObject;
class PeltoNotifyList;
class PeltoNotifyviewTarget;

// Walks one list in its own thread, under the list's semaphore, and announces
// every object its target accepts; always ends with refreshItems. Type 9,
// no permit, nothing posted.
//
// Threads: built in the requester's thread; serviceExecute runs in the
// service's thread. shutdown() may be called from any thread (it only sets
// an atomic flag that the walk reads before each object).
class PeltoNotifyviewService : public PeltoService
{
    Q_OBJECT
public:
    // Connects attachItem and refreshItems queued to the target, and the main
    // window's loggingout() and (directly) the target's stop() to shutdown().
    PeltoNotifyviewService(PeltoNotifyList *list, PeltoNotifyviewTarget *connector, QObject *mainWindow);
    ~PeltoNotifyviewService() override;

    PeltoNotifyList *list;
    PeltoNotifyviewTarget *connector;
    std::atomic<bool> running{true};
    std::atomic<bool> stopping{false};

signals:
    void attachItem(PeltoNotifyList *list, PeltoDBObject *object);
    void refreshItems(PeltoNotifyList *list);

public slots:
    void shutdown();
    void serviceExecute(PeltoService *svc) override;
};

#endif
