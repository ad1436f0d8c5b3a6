// The network status handler: reports become a two-valued state announced
// only on change, and the handler attaches to a main window that may appear
// after it started.

#include "app/PeltoNetworkStatusHandler.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Stands in for the main window: it repeats the requests' reports, typed as
// the requests type them.
class ReportSource : public QObject
{
    Q_OBJECT
public:
    // Only -1 counts as a lost connection for the handler; the tests below show that other values,
    // even 0, count as a reply.
    enum NetStatus { NetError = -1, NetConnected = 1 };
    Q_ENUM(NetStatus)

    int subscriberCount() const { return receivers(SIGNAL(networkStatusSignal(ReportSource::NetStatus))); }

signals:
    // The argument type is spelled with its class because subscriberCount looks the signal up by
    // its text, and the two spellings must match.
    void networkStatusSignal(ReportSource::NetStatus status);
};

// The handler reaches its window only through the attacher, which is installed once for all tests.
// The tests steer it through two static members: window decides whether an attempt succeeds, and
// attachCalls counts the attempts. cleanup resets both.
class TestNetworkStatusHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void announcesChangesOnly_data();
    void announcesChangesOnly();
    void attachesWhenTheWindowAppears();
    void startOnAttachedHandlerChangesNothing();
    void destructionUnsubscribes();

private:
    // The main window the attacher finds; null while it "does not exist".
    static QPointer<ReportSource> window;
    // Counts failed attempts as well as successful ones.
    static int attachCalls;
};

QPointer<ReportSource> TestNetworkStatusHandler::window;
int TestNetworkStatusHandler::attachCalls = 0;

void TestNetworkStatusHandler::initTestCase()
{
    // A queued connection stores copies of its arguments, which needs the type to be known to the
    // meta-object system.
    qRegisterMetaType<ReportSource::NetStatus>("ReportSource::NetStatus");
    PeltoNetworkStatusHandler::setAttacher([](PeltoNetworkStatusHandler *handler) {
        ++attachCalls;
        // An empty connection tells the handler that there is no window yet.
        if (!window)
            return QMetaObject::Connection();
        return QObject::connect(window.data(), &ReportSource::networkStatusSignal, handler,
                                &PeltoNetworkStatusHandler::rcvNetworkStatus, Qt::QueuedConnection);
    });
}

void TestNetworkStatusHandler::cleanup()
{
    // Deleting the window also clears the QPointer, so the next test starts without one. Deleting
    // null is harmless.
    delete window.data();
    attachCalls = 0;
}

void TestNetworkStatusHandler::announcesChangesOnly_data()
{
    QTest::addColumn<QList<int>>("reports");
    QTest::addColumn<QList<int>>("announced");
    // The state starts at 0, connected. The first -1 announces 1 and the second is silent; the
    // first 1 announces 0 and the second is silent; the last -1 announces 1 again.
    QTest::newRow("lost, found, lost") << QList<int>{-1, -1, 1, 1, -1} << QList<int>{1, 0, 1};
    QTest::newRow("first reply") << QList<int>{1} << QList<int>{};
    QTest::newRow("steady") << QList<int>{1, 1, 1} << QList<int>{};
    QTest::newRow("any non-error is a reply") << QList<int>{-1, 0, -1, 7} << QList<int>{1, 0, 1, 0};
}

void TestNetworkStatusHandler::announcesChangesOnly()
{
    QFETCH(QList<int>, reports);
    QFETCH(QList<int>, announced);
    PeltoNetworkStatusHandler handler;
    QSignalSpy spy(&handler, &PeltoNetworkStatusHandler::stateChanged);
    for (int report : reports)
        handler.rcvNetworkStatus(report);
    QList<int> seen;
    for (const QList<QVariant> &args : spy)
        seen.append(args.at(0).value<PeltoNetworkStatusHandler::PeltoNetworkState>());
    QCOMPARE(seen, announced);
    // With nothing announced, the handler must still be in its initial state, 0.
    QCOMPARE(int(handler.state()), announced.isEmpty() ? 0 : announced.last());
}

void TestNetworkStatusHandler::attachesWhenTheWindowAppears()
{
    PeltoNetworkStatusHandler handler;
    QSignalSpy spy(&handler, &PeltoNetworkStatusHandler::stateChanged);
    handler.start();
    QVERIFY(!handler.isConnected());
    QCOMPARE(attachCalls, 1);

    // No events have run since start(), so no retry can have come before the window exists. The
    // first retry must therefore succeed, which makes exactly two attempts.
    window = new ReportSource;
    QTRY_VERIFY_WITH_TIMEOUT(handler.isConnected(), 3 * PeltoNetworkStatusHandler::retryIntervalMs);
    QCOMPARE(attachCalls, 2);

    // Reports cross over queued, in order.
    emit window->networkStatusSignal(ReportSource::NetError);
    emit window->networkStatusSignal(ReportSource::NetConnected);
    // A direct connection would already have announced both changes.
    QVERIFY(spy.isEmpty());
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).value<PeltoNetworkStatusHandler::PeltoNetworkState>(),
             PeltoNetworkStatusHandler::NoConnection);
    QCOMPARE(spy.at(1).at(0).value<PeltoNetworkStatusHandler::PeltoNetworkState>(),
             PeltoNetworkStatusHandler::Connected);
}

void TestNetworkStatusHandler::startOnAttachedHandlerChangesNothing()
{
    window = new ReportSource;
    PeltoNetworkStatusHandler handler;
    QSignalSpy spy(&handler, &PeltoNetworkStatusHandler::stateChanged);
    handler.start();
    QVERIFY(handler.isConnected());
    handler.start();
    QCOMPARE(attachCalls, 1);
    // The count is needed besides the announcements: a second subscription would deliver each
    // report twice, and the handler would silently drop the repeat.
    QCOMPARE(window->subscriberCount(), 1);

    emit window->networkStatusSignal(ReportSource::NetError);
    QTRY_COMPARE(spy.count(), 1);
}

void TestNetworkStatusHandler::destructionUnsubscribes()
{
    window = new ReportSource;
    auto handler = std::make_unique<PeltoNetworkStatusHandler>();
    handler->start();
    QCOMPARE(window->subscriberCount(), 1);
    handler.reset();
    QCOMPARE(window->subscriberCount(), 0);

    // A window that went first leaves nothing to undo.
    auto other = std::make_unique<PeltoNetworkStatusHandler>();
    other->start();
    delete window.data();
    // The window's destruction has already ended the connection, so the handler is destroyed while
    // holding one that is no longer live.
    other.reset();
}

QTEST_GUILESS_MAIN(TestNetworkStatusHandler)
#include "tst_networkstatushandler.moc"
