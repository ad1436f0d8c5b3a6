#ifndef PELTOREAPER_H
#define PELTOREAPER_H

#include <QThread>

class PeltoService;

// Deletes released services, one after another.
//
// Threads: the object lives in its own thread (low priority) and is used
// only there; reap() is reached only through queued connections.
class PeltoReaper : public QThread
{
    Q_OBJECT
public:
    // How long after its release a service is left alone before its thread
    // is ended.
    static constexpr int reapDelayMs = 100;

public slots:
    // Ends the service's thread, waits for it without limit, disconnects it,
    // deletes it and lowers the live count of its type.
    void reap(PeltoService *svc);
};

#endif
