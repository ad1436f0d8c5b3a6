// A list widget bound to a PeltoNotifyList: the snapshot and the changes that
// follow it from a worker thread, one row per object, the selection kept,
// detaching, invalidation and the walk of the notify-view service.

#include "testlib/TestServiceManager.h"
#include "db/PeltoDBObject.h"
#include "peltowidgets/ListConnector.h"
#include "peltowidgets/ListDelegate.h"
#include "peltowidgets/ListMember.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"

#include "ListsTestSupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace ListsTest;

namespace {

// A stored object reduced to what a row shows: a name, a rank that orders the
// rows, and whether the list wants it.
class Thing : public PeltoDBObject
{
public:
    // `id` belongs to the base class, so it is set in the body and not in the initialiser list.
    Thing(int id, int rank, bool wanted = true) : rank(rank), wanted(wanted) { this->id = id; }
    void emptyOperation() override {}
    // Atomic, as `wanted` below, because the test's thread sets them while a walk or a worker in
    // another thread may be running.
    std::atomic<int> rank;
    std::atomic<bool> wanted;
};

// Shows the id as its text and sorts by its own copy of the rank. A new rank in the Thing
// therefore has no effect on the order until update() takes it over.
class ThingRow : public ListMember
{
public:
    explicit ThingRow(Thing *thing) : ListMember(QString::number(thing->id), 5), rank(thing->rank)
    {
        object = thing;
    }
    // The result tells the delegate whether the row may have to move: a rank going from 30 to 1
    // gives true, an unchanged one false. The cached width is dropped in both cases, so the row is
    // measured anew.
    bool update(PeltoDBObject *changed) override
    {
        const int now = static_cast<Thing *>(changed)->rank;
        const bool moved = now != rank;
        rank = now;
        cachedWidth = 0;
        return moved;
    }
    // Equal ranks fall back to the id, which keeps the order strict. Each row of the list must be
    // a ThingRow with its object set.
    bool operator<(const QListWidgetItem &other) const override
    {
        const auto &o = static_cast<const ThingRow &>(other);
        return rank != o.rank ? rank < o.rank : object->id < o.object->id;
    }
    // Counts the real measurements, so a test can tell a row that was laid out again from one
    // whose stored size was used.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        ++measured;
        return ListMember::sizeHint(option, index);
    }
    int rank;
    int measured = 0;
};

class ThingDelegate : public ListDelegate
{
public:
    // With sorting on, the list widget puts an inserted row in its place by operator<, so
    // createRow() can always insert at the end.
    explicit ThingDelegate(QListWidget *list) : ListDelegate(list) { list->setSortingEnabled(true); }
    // Besides answering, this is where the tests step into a walk. An object that sets off a
    // logout is still answered for afterwards, so it can get its row. A question is counted before
    // any waiting, so one asked ahead of the detach does not count as asked during it.
    bool acceptItem(PeltoDBObject *object) override
    {
        if (detaching)
            ++askedWhileDetaching;
        if (object && object->id == logoutAt)
            emit mainWindow()->loggingout();
        if (object && object->id == detachAt)
            holdUntilDetaching();
        return object && static_cast<Thing *>(object)->wanted;
    }
    // The walk meets a logout when it asks about this object.
    std::atomic<int> logoutAt{-1};
    // The walk, asking about this object, waits until the GUI begins to
    // detach, and a little longer: long enough for a detach that does not
    // wait for it to delete the connector.
    std::atomic<int> detachAt{-1};
    std::atomic<bool> detaching{false};
    std::atomic<int> askedWhileDetaching{0};
    // Gives up after 10 s, so a test that fails before it detaches does not hold the walk for
    // good.
    void holdUntilDetaching()
    {
        QElapsedTimer waited;
        waited.start();
        while (!detaching && waited.elapsed() < 10000)
            QThread::msleep(1);
        QThread::msleep(200);
    }
    ListMember *createRow(PeltoDBObject *object, bool attached) override
    {
        auto *row = new ThingRow(static_cast<Thing *>(object));
        list->insertItem(list->count(), row);
        // Keeps what the delegate said about each row, so a test can check that rows came with the
        // snapshot.
        attachedFlags.append(attached);
        return row;
    }
    QList<bool> attachedFlags;
};

// Padded to four digits, so the keys order as text the way the ids do: "k0002" comes before
// "k0010", while "k2" would come after "k10". The tests that stop a walk at id 3 count on that
// order.
QString key(int id)
{
    return QStringLiteral("k%1").arg(id, 4, 10, QLatin1Char('0'));
}

// Runs `work` in a thread of its own and waits for it.
template <typename F> void inWorker(F work)
{
    QScopedPointer<QThread> thread(QThread::create(work));
    // The caller waits without running its event loop, so what the work queues for the test's
    // thread is handled only later. That is why the tests follow up with QTRY_COMPARE.
    thread->start();
    QVERIFY(thread->wait(10000));
}

QStringList rowTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class TestListBinding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void snapshotAndWorkerChangesGiveOneRowPerObject();
    void refusedObjectGetsRowOnChangeOnceAccepted();
    void addedItemIsNotAskedAboutAcceptance();
    void deletionRemovesOnlyThatRow();
    void resortKeepsCurrentRow();
    void insertionKeepsSelection();
    void detachEmitsStopOnceAndEmptiesWidget();
    void invalidateVisibleRowsMeasuresOnlyRowsInView();
    void asyncWalkFillsRowsOncePerObject();
    void asyncWalkStopsAtLogout();
    void detachDuringAWalkStopsItFirst();

private:
    PeltoNotifyList list;
    QList<Thing *> things;
    // Objects stay in the order of adding, so with ids from 1 on things.at(1) is the object with
    // id 2. They are owned by `things` and live until cleanup(), even when a test takes them out
    // of the list.
    Thing *add(int id, int rank, bool wanted = true, bool announce = false)
    {
        auto *thing = new Thing(id, rank, wanted);
        things.append(thing);
        putItem(list, key(id), thing, announce);
        return thing;
    }
};

void TestListBinding::initTestCase()
{
    // The asynchronous binding walks the list in a service, so the manager has to be up before the
    // first test.
    TestServiceManager::start();
    mainWindow();
}

void TestListBinding::cleanup()
{
    // The list is emptied under its semaphore before the objects are deleted, so it never holds a
    // pointer to a freed one.
    list.semaphore.acquire();
    list.items.clear();
    list.semaphore.release();
    qDeleteAll(things);
    things.clear();
}

void TestListBinding::snapshotAndWorkerChangesGiveOneRowPerObject()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    for (int i = 0; i < 50; ++i)
        add(i, i);
    // The worker adds while the binding takes its snapshot: an object can be
    // both in the snapshot and announced afterwards.
    QList<Thing *> late;
    // Made in the test's thread before the worker starts, so that `things` is only ever changed by
    // one thread.
    for (int i = 50; i < 250; ++i)
        late.append(new Thing(i, i));
    things.append(late);
    std::atomic<bool> go{false};
    QScopedPointer<QThread> worker(QThread::create([&] {
        // Holds the worker back until just before attachList(), so that its additions and the
        // snapshot overlap.
        while (!go)
            QThread::yieldCurrentThread();
        for (Thing *thing : late) {
            // The object is put in under the semaphore and announced after the release. It is then
            // already in the list when the signal arrives, and a receiver that needs the semaphore
            // is not blocked by the sender.
            list.semaphore.acquire();
            list.items.insert(key(thing->id), thing);
            list.semaphore.release();
            emit list.addedItem(thing);
        }
    }));
    worker->start();
    go = true;
    delegate.attachList(&list);
    QVERIFY(worker->wait(10000));
    // 50 from the start and 200 from the worker. An object taken both from the snapshot and from
    // its announcement would push the count above 250.
    QTRY_COMPARE(widget.count(), 250);
    QCOMPARE(delegate.rowMap.size(), 250);
    QVERIFY(delegate.attachedFlags.contains(true));
    QVERIFY(!delegate.attaching);
    delegate.detachList();
}

void TestListBinding::refusedObjectGetsRowOnChangeOnceAccepted()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    add(1, 1);
    Thing *refused = add(2, 2, false);
    delegate.attachList(&list);
    QCOMPARE(rowTexts(&widget), QStringList({"1"}));
    // The binding has to be in place, or the missing row below would prove nothing.
    QVERIFY(delegate.connector);

    inWorker([&] { emit list.changedItem(refused); });
    // No row is expected, so there is nothing to wait for. The event loop is run instead, to let
    // the queued change arrive before counting.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(widget.count(), 1);

    refused->wanted = true;
    inWorker([&] { emit list.changedItem(refused); });
    QTRY_COMPARE(rowTexts(&widget), QStringList({"1", "2"}));
    delegate.detachList();
}

void TestListBinding::addedItemIsNotAskedAboutAcceptance()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    delegate.attachList(&list);
    // Stored as unwanted and announced all the same. It gets a row, because the question of
    // acceptance is put for the snapshot and for changes, not for an announced addition.
    inWorker([&] { add(7, 7, false, true); });
    QTRY_COMPARE(rowTexts(&widget), QStringList({"7"}));
    delegate.detachList();
}

void TestListBinding::deletionRemovesOnlyThatRow()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    for (int i = 1; i <= 4; ++i)
        add(i, i);
    auto *stranger = new Thing(99, 0);
    things.append(stranger);
    delegate.attachList(&list);
    inWorker([&] {
        // This object never had a row. It is sent before the real deletion from the same thread,
        // so it has been dealt with once row "2" is gone.
        emit list.deletedItem(stranger);
        list.semaphore.acquire();
        list.items.remove(key(2));
        list.semaphore.release();
        emit list.deletedItem(things.at(1));
    });
    QTRY_COMPARE(rowTexts(&widget), QStringList({"1", "3", "4"}));
    QCOMPARE(delegate.rowMap.size(), 3);
    delegate.detachList();
}

void TestListBinding::resortKeepsCurrentRow()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    for (int i = 1; i <= 4; ++i)
        add(i, i * 10);
    delegate.attachList(&list);
    // Row 2 holds id 3, as the ranks 10, 20, 30 and 40 keep the ids in order. Its new rank of 1
    // takes it to row 0, and the current item must go along instead of staying at row 2.
    widget.setCurrentRow(2); // "3"
    QListWidgetItem *current = widget.currentItem();
    things.at(2)->rank = 1;
    inWorker([&] { emit list.changedItem(things.at(2)); });
    QTRY_COMPARE(rowTexts(&widget), QStringList({"3", "1", "2", "4"}));
    QCOMPARE(widget.currentItem(), current);
    delegate.detachList();
}

void TestListBinding::insertionKeepsSelection()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    add(1, 10);
    add(2, 20);
    delegate.attachList(&list);
    widget.setCurrentRow(1);
    QListWidgetItem *current = widget.currentItem();
    // Rank 0 puts the new row in front and moves the current one from row 1 to row 2. The item is
    // compared and not the row number, since only the item stays the same.
    inWorker([&] { add(3, 0, true, true); });
    QTRY_COMPARE(widget.count(), 3);
    QCOMPARE(widget.item(0)->text(), QStringLiteral("3"));
    QCOMPARE(widget.currentItem(), current);
    delegate.detachList();
}

void TestListBinding::detachEmitsStopOnceAndEmptiesWidget()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    add(1, 1);
    delegate.detachList(); // nothing bound: nothing happens
    delegate.attachList(&list);
    // The spy has to be set up while the connector exists. Its count can still be read after
    // detachList() has done away with it.
    QSignalSpy stop(delegate.connector, &ListConnector::stop);
    delegate.detachList();
    delegate.detachList();
    QCOMPARE(stop.count(), 1);
    QCOMPARE(widget.count(), 0);
    QVERIFY(delegate.rowMap.isEmpty());
    QVERIFY(!delegate.connector);
    QVERIFY(!delegate.boundList);
    // A change after detaching reaches nobody.
    emit list.addedItem(things.first());
    QCoreApplication::processEvents();
    QCOMPARE(widget.count(), 0);
}

void TestListBinding::invalidateVisibleRowsMeasuresOnlyRowsInView()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    for (int i = 0; i < 60; ++i)
        add(i, i);
    delegate.attachList(&list);
    widget.resize(200, 150);
    grabList(&widget);
    // All rows were measured by the layout in grabList(), so only the growth from these counts
    // shows what the invalidation did.
    QList<int> before;
    for (int i = 0; i < widget.count(); ++i)
        before << static_cast<ThingRow *>(widget.item(i))->measured;
    delegate.invalidateVisibleRows();
    int remeasured = 0;
    int lastInView = -1;
    for (int i = 0; i < widget.count(); ++i) {
        const int now = static_cast<ThingRow *>(widget.item(i))->measured;
        if (now != before.at(i)) {
            ++remeasured;
            lastInView = i;
        }
    }
    const QPoint p = widget.viewport()->pos();
    // A point just above the lower edge, so a last row that is only partly in view counts as in
    // view.
    const int bottom = widget.row(widget.itemAt(p.x() + 4, p.y() + widget.viewport()->height() - 4));
    QVERIFY(remeasured > 1);
    QCOMPARE(lastInView, bottom);
    // The list is not scrolled, so the rows in view are 0 to `bottom`. As many measured rows as
    // that, with `bottom` the last of them, means that none was left out and none below was
    // touched.
    QCOMPARE(remeasured, bottom + 1);
    delegate.detachList();
}

void TestListBinding::asyncWalkFillsRowsOncePerObject()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    for (int i = 1; i <= 20; ++i)
        add(i, i, i % 5 != 0);
    delegate.attachListAsync(&list);
    QVERIFY(widget.isSortingEnabled());
    // An object the walk may also announce.
    inWorker([&] { emit list.addedItem(things.at(0)); });
    // The ids 5, 10, 15 and 20 are refused, which leaves 16 of 20.
    QTRY_COMPARE(widget.count(), 16);
    // Gives a second row for the object announced above time to turn up, which the first match of
    // the count would miss.
    QTest::qWait(50);
    QCOMPARE(widget.count(), 16);
    QCOMPARE(delegate.rowMap.size(), 16);
    QVERIFY(!rowTexts(&widget).contains(QStringLiteral("5")));
    delegate.detachList();
}

void TestListBinding::asyncWalkStopsAtLogout()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    for (int i = 1; i <= 10; ++i)
        add(i, i);
    delegate.logoutAt = 3;
    delegate.attachListAsync(&list);
    // The logout is sent while the walk asks about id 3. The answer for that object still follows,
    // so it gets its row, and the walk ends before id 4.
    QTRY_COMPARE(widget.count(), 3);
    QTest::qWait(50);
    QCOMPARE(rowTexts(&widget), QStringList({"1", "2", "3"}));
    // Objects the walk did not reach still come through their announcements.
    emit list.addedItem(things.at(6));
    QTRY_COMPARE(widget.count(), 4);
    delegate.detachList();
}

// A logout detaches the list while the notify-view walk is in the middle of
// it: the walk asks nothing more once the detach began, so it never calls
// the connector the detach deletes.
void TestListBinding::detachDuringAWalkStopsItFirst()
{
    QListWidget widget;
    ThingDelegate delegate(&widget);
    for (int i = 1; i <= 10; ++i)
        add(i, i);
    delegate.detachAt = 3;
    delegate.attachListAsync(&list);
    // The walk is now held at id 3, with the rows for 1 and 2 already in the list.
    QTRY_COMPARE(widget.count(), 2);
    // Set before the call, as it lets the held walk go on 200 ms later, in the middle of
    // detachList().
    delegate.detaching = true;
    delegate.detachList();
    QVERIFY(!delegate.connector);
    // Longer than the 200 ms of the hold, so a walk still running would have asked about id 4 by
    // now and been counted.
    QTest::qWait(300);
    QCOMPARE(delegate.askedWhileDetaching.load(), 0);
    QCOMPARE(widget.count(), 0);
}

QTEST_MAIN(TestListBinding)
#include "tst_listbinding.moc"
