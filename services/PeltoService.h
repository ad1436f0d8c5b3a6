#ifndef PELTOSERVICE_H
#define PELTOSERVICE_H

#include <QThread>

// Base of every request to the messaging server. Each request runs in its own
// thread and reports its network status to whoever shows it.
//
// Threads: the QThread object belongs to the thread that made it; run() and
// all it calls run in the request's own thread, and what it reports reaches
// other threads through queued signals. Other threads leave its members alone
// while it runs.
class PeltoService : public QThread
{
    Q_OBJECT
public:
    // -1: transport error or time-out; 1: a reply arrived.
    enum svcNetStatus_t { svcNetError = -1, svcNetConnected = 1 };
    Q_ENUM(svcNetStatus_t)

    using QThread::QThread;
};

#endif
