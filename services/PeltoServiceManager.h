#ifndef PELTOSERVICEMANAGER_H
#define PELTOSERVICEMANAGER_H

#include "services/PeltoService.h"

#include <QObject>
#include <QThread>

// Lives in its own thread for the whole process and starts each submitted
// request's work, so that no request is started from the GUI thread.
//
// Threads: made in the GUI thread by main(), which calls startThread() once;
// from then on its slots run in the manager thread, reached queued from any
// thread, and its signals are emitted there. Each service's start call
// (PeltoService::serviceExecute) is posted to that service alone.
class PeltoServiceManager : public QObject
{
    Q_OBJECT
public:
    PeltoServiceManager();

    // Moves the manager into its own thread and starts that thread at the
    // inherited priority. The thread runs an event loop until
    // stopServiceFramework.
    void startThread();

    // Ends the manager thread and waits for it (stopServiceFramework).
    void stopThread();
    bool threadRunning() const;

signals:
    void serviceRequestDone(PeltoService *svc);

public slots:
    void serviceRequestSlot(PeltoService *svc);
    void serviceExecuteDoneSlot(PeltoService *svc);

private:
    QThread managerThread;
};

#endif
