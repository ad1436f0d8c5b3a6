#ifndef PELTOSERVICE_H
#define PELTOSERVICE_H

#include <QThread>

// Base of every request to the messaging server. Each request runs in its own
// thread and reports its network status to whoever shows it.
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
