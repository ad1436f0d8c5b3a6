// The local list services against a real encrypted database: the
// conversation list filled only when the cache is empty, the user list handed
// back, and the notify-view walk with its refusals, its early stop and its
// final refreshItems.

#include "testlib/TestServiceManager.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "services/PeltoConvolistService.h"
#include "services/PeltoNotifyviewService.h"
#include "services/PeltoNotifyviewTarget.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"
#include "services/PeltoUserlistService.h"
#include "testlib/UsersTestEnvironment.h"

#include <QtTest>

#include <atomic>

using namespace UsersTest;

namespace {

// The smallest object a list can hold for the walk: only its id matters, since Target decides by
// whether it is odd.
class Thing : public PeltoDBObject
{
public:
    explicit Thing(int id) { this->id = id; }
    void emptyOperation() override {}
};

// Receives a walk as the list widgets' connector does, in the test's thread.
class Target : public PeltoNotifyviewTarget
{
    Q_OBJECT
public:
    // Counts each question, refused objects included, and emits stop before it answers. The object
    // that triggers the stop still gets its answer: with stopAfter 3, object 3 is accepted and
    // belongs to the expected list. A stopAfter of 0 never emits.
    bool acceptsItem(PeltoDBObject *object) override
    {
        ++asked;
        if (stopAfter > 0 && asked == stopAfter)
            emit stop();
        return object->id % 2 == 1;
    }
    std::atomic<int> asked{0};
    int stopAfter = 0;
    QList<int> attached;
    int refreshes = 0;
    QList<PeltoService *> done;

signals:
    void stop();

public slots:
    void itemAttached(PeltoNotifyList *, PeltoDBObject *object) { attached.append(object->id); }
    void refreshItems(PeltoNotifyList *) { ++refreshes; }
    void onDone(PeltoService *service) { done.append(service); }
};

// A stand-in for the main window's loggingout() signal.
class Window : public QObject
{
    Q_OBJECT
signals:
    void loggingout();
};

} // namespace

class TestLocalLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Has to run before the next test, which leaves two conversations in both the table and the
    // cache; Qt Test runs the slots in declaration order.
    void emptyConvoTableGivesEmptyList();
    void filledCacheIsHandedBackWithoutLoading();
    void userListIsTheUserCache();
    void walk_data();
    void walk();

private:
    // Submits the service and spins the event loop for up to 10 s until its done report arrives.
    // The service comes back unreleased so the caller can read its fields, and the caller must
    // then release it. On a timeout the result is null and nothing is released.
    template <typename S> S *run(S *service, Target *target)
    {
        // Connected before the submit so that a quick service cannot report unheard; queued, so
        // done is changed only in the test's thread, where the wait reads it.
        connect(service, &PeltoService::serviceExecuteDone, target, &Target::onDone, Qt::QueuedConnection);
        PeltoService::submit(service);
        if (!QTest::qWaitFor([&] { return target->done.contains(service); }, 10000))
            return nullptr;
        return service;
    }
};

void TestLocalLists::initTestCase()
{
    TestServiceManager::start();
    setUpDataDirectory(QStringLiteral("locallists"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    QCOMPARE(openCoreSession(QStringLiteral("owner21"), QStringLiteral("a password"), key), 1);
    PeltoCore::PeltoConvo::attachToSession();
}

void TestLocalLists::cleanupTestCase()
{
    PeltoCore::PeltoConvo::detachFromSession();
    closeDatabase();
    closeCoreSession();
}

void TestLocalLists::emptyConvoTableGivesEmptyList()
{
    Target target;
    QSignalSpy added(&convoCache, &PeltoNotifyList::addedItem);
    auto *service = run(new PeltoConvolistService, &target);
    QVERIFY(service);
    QVERIFY(service->success);
    // Compares addresses: the result is the global cache itself, not a copy of it.
    QCOMPARE(service->result, &convoCache);
    QCOMPARE(convoCache.keys().size(), 0);
    QCOMPARE(added.count(), 0);
    PeltoService::release(service);
}

void TestLocalLists::filledCacheIsHandedBackWithoutLoading()
{
    int status = 0;
    PeltoCore::PeltoUser *dana = PeltoCore::PeltoUser::createWithUserName(QStringLiteral("dana2024"), &status);
    QVERIFY(dana);
    PeltoCore::PeltoConvo *first =
        PeltoCore::PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-first"), QString(), {dana}, -1);
    PeltoCore::PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-second"), QString(), {dana}, -1);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Convo")), 2);
    // Only the first stays cached; the second is in the table alone.
    PeltoDBObject *second = takeFromCache(convoCache, QStringLiteral("g-second"));
    QVERIFY(second);

    Target target;
    QSignalSpy added(&convoCache, &PeltoNotifyList::addedItem);
    auto *service = run(new PeltoConvolistService, &target);
    // A load from the table would bring g-second back and fire addedItem. The spy was made after
    // both conversations were created, so their own additions do not count.
    QVERIFY(service && service->success);
    QCOMPARE(convoCache.keys(), QList<QString>({QStringLiteral("g-first")}));
    QCOMPARE(convoCache.items.value(QStringLiteral("g-first")), first);
    QCOMPARE(added.count(), 0);
    PeltoService::release(service);

    // Emptied, the cache is filled from the table, newest first.
    PeltoDBObject *kept = takeFromCache(convoCache, QStringLiteral("g-first"));
    auto *again = run(new PeltoConvolistService, &target);
    QVERIFY(again && again->success);
    QCOMPARE(convoCache.keys().size(), 2);
    // The same spy counted 0 after the first run, so both additions come from this load.
    QCOMPARE(added.count(), 2);
    PeltoService::release(again);
    // Both objects were taken out of the cache, so the test has to delete them itself.
    delete kept;
    delete second;
}

void TestLocalLists::userListIsTheUserCache()
{
    Target target;
    auto *service = run(new PeltoUserlistService, &target);
    QVERIFY(service && service->success);
    QCOMPARE(service->result, &userCache);
    PeltoService::release(service);
}

void TestLocalLists::walk_data()
{
    QTest::addColumn<int>("objects");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<bool>("loggingOutSet");
    QTest::addColumn<bool>("byLogout");
    QTest::addColumn<QList<int>>("attached");
    QTest::newRow("empty list") << 0 << 0 << false << false << QList<int>{};
    QTest::newRow("refused objects skipped") << 6 << 0 << false << false << QList<int>{1, 3, 5};
    // Of 8 objects, 1 is accepted, 2 refused, and 3 raises the stop but is still attached; 5 and 7
    // would follow if the walk went on.
    QTest::newRow("stopped by the connector") << 8 << 3 << false << false << QList<int>{1, 3};
    QTest::newRow("stopped by the logout") << 8 << 4 << false << true << QList<int>{1, 3};
    // Here the global flag is set before the submit and no signal is sent, so even 1, 3 and 5 stay
    // unattached.
    QTest::newRow("logging out before the walk") << 6 << 0 << true << false << QList<int>{};
}

void TestLocalLists::walk()
{
    QFETCH(int, objects);
    QFETCH(int, stopAfter);
    QFETCH(bool, loggingOutSet);
    QFETCH(bool, byLogout);
    QFETCH(QList<int>, attached);
    PeltoNotifyList list;
    QList<Thing *> things;
    for (int i = 1; i <= objects; ++i) {
        things.append(new Thing(i));
        // The expected lists need the ids visited in ascending order. Up to k8 the keys sort alike
        // as text and as numbers; k10 would sort before k2.
        list.items.insert(QStringLiteral("k%1").arg(i), things.last());
    }
    Target target;
    Window window;
    target.stopAfter = byLogout ? 0 : stopAfter;
    // With a direct connection, loggingout is emitted within stop, before acceptsItem returns; a
    // queued one would arrive only later, through the event loop.
    if (byLogout) {
        // The logout arrives while the walk asks about the fourth object.
        connect(&target, &Target::stop, &window, &Window::loggingout, Qt::DirectConnection);
        target.stopAfter = stopAfter;
    }
    auto *service = new PeltoNotifyviewService(&list, &target, &window);
    QCOMPARE(service->type, 9);
    // Already true before the submit, and false once the walk has reported.
    QVERIFY(service->running);
    QSignalSpy attachSpy(service, &PeltoNotifyviewService::attachItem);
    loggingOut = loggingOutSet;
    QVERIFY(run(service, &target));
    // The flag is global, so it is cleared before the checks, where a failure would leave the
    // function and carry it into the next row.
    loggingOut = false;
    QCOMPARE(target.attached, attached);
    // One refresh however the walk ends: empty, complete, stopped or logging out.
    QCOMPARE(target.refreshes, 1);
    QCOMPARE(attachSpy.count(), attached.size());
    QVERIFY(!service->running);
    // Tells a stop by signal from the loggingOut flag: the flag's row attaches nothing, yet
    // stopping stays false there.
    QCOMPARE(service->stopping.load(), stopAfter > 0);
    // A walk never reports success, not even a complete one, so callers cannot judge it by this
    // field.
    QVERIFY(!service->success);
    // The list's semaphore is free again.
    QVERIFY(list.semaphore.tryAcquire());
    list.semaphore.release();
    PeltoService::release(service);
    // The list holds bare pointers to these objects, so they go only after the service that walked
    // them is released.
    qDeleteAll(things);
}

QTEST_MAIN(TestLocalLists)
#include "tst_locallists.moc"
