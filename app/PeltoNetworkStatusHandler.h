#ifndef PELTONETWORKSTATUSHANDLER_H
#define PELTONETWORKSTATUSHANDLER_H

#include <QMetaObject>
#include <QObject>

#include <functional>

class QTimer;

// The two-valued connection state the session screen's banner shows: it turns
// the stream of per-request network reports into announcements of changes
// only. The session screen creates one and calls start() once.
//
// Threads: lives in the GUI thread; every member is used only there. Reports
// from request threads arrive through a queued connection, in queue order.
class PeltoNetworkStatusHandler : public QObject
{
    Q_OBJECT

public:
    // 0 connected, 1 no connection, 2 waiting for a connection. The handler
    // produces only the first two; the session screen also shows the third.
    enum PeltoNetworkState { Connected = 0, NoConnection = 1, WaitingConnection = 2 };
    Q_ENUM(PeltoNetworkState)

    // Subscribes the handler's rcvNetworkStatus to the main window's network
    // reports (queued) and returns that connection, or an invalid connection
    // while there is no main window yet. The program sets it once, before any
    // handler starts; without one the handler keeps retrying.
    using Attacher = std::function<QMetaObject::Connection(PeltoNetworkStatusHandler *handler)>;
    static void setAttacher(Attacher attacher);

    // The pause between two attempts to attach.
    static const int retryIntervalMs = 1000;

    PeltoNetworkStatusHandler();
    ~PeltoNetworkStatusHandler() override;

    PeltoNetworkState state() const { return current; }
    bool isConnected() const { return connected; }

    // Attaches to the main window; while it does not exist, tries again every
    // retryIntervalMs. Nothing once attached.
    void start();

signals:
    void stateChanged(PeltoNetworkStatusHandler::PeltoNetworkState state);

public slots:
    // -1 (transport error or time-out) means no connection, anything else a
    // reply; announces the state only when it differs from the last one.
    void rcvNetworkStatus(int netStat);

private:
    static Attacher &attacher();

    PeltoNetworkState current = Connected;
    QTimer *retryTimer = nullptr;
    bool connected = false;
    QMetaObject::Connection subscription;
};

#endif
