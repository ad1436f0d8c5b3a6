#include "app/PeltoNetworkStatusHandler.h"

#include <QTimer>

PeltoNetworkStatusHandler::Attacher &PeltoNetworkStatusHandler::attacher()
{
    static Attacher installed;
    return installed;
}

void PeltoNetworkStatusHandler::setAttacher(Attacher attach)
{
    attacher() = std::move(attach);
}

PeltoNetworkStatusHandler::PeltoNetworkStatusHandler()
    : QObject(nullptr)
{
    // Receivers in other threads get the state queued.
    qRegisterMetaType<PeltoNetworkState>("PeltoNetworkStatusHandler::PeltoNetworkState");
}

PeltoNetworkStatusHandler::~PeltoNetworkStatusHandler()
{
    // Disconnecting from a main window that is gone already does nothing.
    if (connected)
        QObject::disconnect(subscription);
    connected = false;
}

void PeltoNetworkStatusHandler::start()
{
    if (connected)
        return;
    const Attacher &attach = attacher();
    if (attach) {
        subscription = attach(this);
        if (subscription) {
            connected = true;
            if (retryTimer)
                retryTimer->stop();
            return;
        }
    }
    // One timer, reused by every attempt and owned by the handler.
    if (!retryTimer) {
        retryTimer = new QTimer(this);
        retryTimer->setSingleShot(true);
        connect(retryTimer, &QTimer::timeout, this, &PeltoNetworkStatusHandler::start, Qt::DirectConnection);
    }
    retryTimer->start(retryIntervalMs);
}

void PeltoNetworkStatusHandler::rcvNetworkStatus(int netStat)
{
    const PeltoNetworkState next = netStat == -1 ? NoConnection : Connected;
    if (next == current)
        return;
    current = next;
    emit stateChanged(next);
}
