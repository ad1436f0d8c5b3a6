#ifndef PELTOFRIENDFINDERSERVICE_H
#define PELTOFRIENDFINDERSERVICE_H

#include <QByteArray>
#include <QNetworkReply>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>

#include "db/PeltoContactMan.h"
#include "services/PeltoService.h"

// Looks all imported contacts up on the server ("/getXUsers.php") once a day
// for as long as the session lasts and friend finding is on, in batches, one
// batch request in flight at a time, and stores the users found.
//
// Threads: its execution occupies its own thread for the whole session and
// runs that thread's events while it waits for a batch's reply. stop() may be
// called from any thread; it ends the daily wait and the wait for a reply at
// once.
class PeltoFriendFinderService : public PeltoService
{
    Q_OBJECT

public:
    // Where a pass takes the contacts it scans. The contact import sets it on
    // the GUI thread (at each login) while a finder may already be reading
    // it: the function is kept under a guard of its own, copied there and
    // called outside it.
    class ContactSource
    {
    public:
        using Function = std::function<QList<PeltoCore::PeltoContactIds>()>;
        ContactSource &operator=(Function source);
        // The function's contacts; none while unset.
        QList<PeltoCore::PeltoContactIds> operator()() const;

    private:
        mutable QMutex guard;
        Function function;
    };

    // The imported contacts to scan. Empty (or unset) means nothing to scan.
    static ContactSource contactSource;

    PeltoFriendFinderService();
    ~PeltoFriendFinderService() override;

    void serviceExecute(PeltoService *svc) override;
    // Sets the stop flag and wakes every wait.
    void stop();

    // The batches of one pass over `contacts` (in that order) with the
    // identifier limit of the session.
    static QList<QList<PeltoCore::PeltoContactIds>> makeBatches(const QList<PeltoCore::PeltoContactIds> &contacts,
                                                                int limit);
    // The contacts in a shuffled order.
    static QList<PeltoCore::PeltoContactIds> shuffled(const QList<PeltoCore::PeltoContactIds> &contacts);

    static constexpr qint64 dailyWaitMs = 86400000;
    static constexpr int batchIdentifiers = 174;

    std::atomic<bool> stopFlag{false};
    QString batchNumber;
    int batchCount = 0;
    int batchIndex = 0;
    // Passes completed (lastScanTime recorded); read by tests.
    std::atomic<int> passesDone{0};
    std::atomic<int> batchesSent{0};

public slots:
    void finderResponse(QNetworkReply *reply, QByteArray replyBytes);
    void finderError(QNetworkReply *reply, QByteArray replyBytes);

private:
    QSemaphore replyGate;
    QMutex mutex;
    QWaitCondition wake;

    bool ended() const;
    void waitForNextPass();
    // False when the service must end.
    bool runPass();
    bool takeReplyGate();
    void disconnectPair();
    void recordPass();
};

#endif
