// The links from stored objects to the logged-in session, as their callers
// use them: called from several threads while the session points them at a
// manager and, at its close, unsets them and deletes what they pointed at.

#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoSessionLinks.h"
#include "db/PeltoSessionManagers.h"

namespace {

// Stands for a manager: the close unsets its link, then deletes it.
struct Manager
{
    std::atomic<bool> alive{true};
    std::atomic<int> calls{0};
};

// Calls that found their manager already closed.
std::atomic<int> lateCalls{0};

// A call that takes a while, as a request being made does.
int serve(Manager *manager)
{
    for (int i = 0; i < 64; ++i) {
        if (!manager->alive.load()) {
            ++lateCalls;
            break;
        }
    }
    ++manager->calls;
    return 1;
}

enum class LinkKind { SyncMessage, QueueKeyUpdate, FriendFinderLimit };

void point(LinkKind kind, Manager *manager)
{
    switch (kind) {
    case LinkKind::SyncMessage:
        PeltoSessionLinks::syncMessage = [manager](PeltoCore::PeltoInbox *) { serve(manager); };
        break;
    case LinkKind::QueueKeyUpdate:
        PeltoSessionLinks::queueKeyUpdate = [manager](PeltoCore::PeltoUser *, PeltoCore::PeltoInbox *) {
            serve(manager);
        };
        break;
    case LinkKind::FriendFinderLimit:
        PeltoSessionManagers::friendFinderLimit = [manager]() { return serve(manager); };
        break;
    }
}

void unset(LinkKind kind)
{
    switch (kind) {
    case LinkKind::SyncMessage:
        PeltoSessionLinks::syncMessage = nullptr;
        break;
    case LinkKind::QueueKeyUpdate:
        PeltoSessionLinks::queueKeyUpdate = nullptr;
        break;
    case LinkKind::FriendFinderLimit:
        PeltoSessionManagers::friendFinderLimit = nullptr;
        break;
    }
}

// As the callers do: look, then call.
void use(LinkKind kind)
{
    switch (kind) {
    case LinkKind::SyncMessage:
        if (PeltoSessionLinks::syncMessage)
            PeltoSessionLinks::syncMessage(nullptr);
        break;
    case LinkKind::QueueKeyUpdate:
        if (PeltoSessionLinks::queueKeyUpdate)
            PeltoSessionLinks::queueKeyUpdate(nullptr, nullptr);
        break;
    case LinkKind::FriendFinderLimit:
        PeltoSessionManagers::currentFriendFinderLimit();
        break;
    }
}

// The readers of the session's clock.
enum class ClockReader { CurrentTime, StampTime };

qint64 read(ClockReader reader)
{
    return reader == ClockReader::CurrentTime ? PeltoClockLink::currentTime() : PeltoClockLink::stampTime();
}

// Whether a reading is a linked clock's time (`first` to `last`) or what
// stands for none: -1 for the time; the machine's clock, read at or after
// `machineBefore`, for the stamp.
bool plausible(ClockReader reader, qint64 time, qint64 first, qint64 last, qint64 machineBefore)
{
    if (time >= first && time <= last)
        return true;
    return reader == ClockReader::CurrentTime ? time == -1 : time >= machineBefore;
}

} // namespace

Q_DECLARE_METATYPE(LinkKind)
Q_DECLARE_METATYPE(ClockReader)

class TestSessionLinks : public QObject
{
    Q_OBJECT

private slots:
    void linkUnsetWhileCalled_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::newRow("opened message to the state sync") << LinkKind::SyncMessage;
        QTest::newRow("unverified sender to the key update") << LinkKind::QueueKeyUpdate;
        QTest::newRow("friend finder's limit") << LinkKind::FriendFinderLimit;
    }

    void linkUnsetWhileCalled()
    {
        QFETCH(LinkKind, kind);
        lateCalls = 0;
        std::atomic<bool> done{false};
        std::vector<std::thread> callers;
        for (int t = 0; t < 2; ++t) {
            callers.emplace_back([kind, &done] {
                while (!done)
                    use(kind);
            });
        }
        const int sessions = 400;
        for (int i = 0; i < sessions; ++i) {
            auto *manager = new Manager;
            point(kind, manager);
            while (manager->calls.load() == 0)
                std::this_thread::yield();
            unset(kind);
            manager->alive = false;
            delete manager;
        }
        done = true;
        for (std::thread &caller : callers)
            caller.join();
        QCOMPARE(lateCalls.load(), 0);
    }

    // Rows, openings and the cleaner read the time, and messages written
    // now take their stamp, while the close unsets the clock and deletes it.
    void clockUnsetWhileRead_data()
    {
        QTest::addColumn<ClockReader>("reader");
        QTest::newRow("the time") << ClockReader::CurrentTime;
        QTest::newRow("a new message's stamp") << ClockReader::StampTime;
    }

    void clockUnsetWhileRead()
    {
        QFETCH(ClockReader, reader);
        QThread clockThread;
        // The first worker of a process starts the conversation cleaner; the
        // ones linked below do not.
        PeltoAppClockWorker first(&clockThread, 1, 0, 1000);
        const int sessions = 3000;
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        std::atomic<qint64> seen{-1};
        const qint64 machineBefore = currentUnixTime();
        QVERIFY(machineBefore > 1000 + sessions);
        std::vector<std::thread> readers;
        for (int t = 0; t < 2; ++t) {
            readers.emplace_back([&] {
                while (!done) {
                    const qint64 time = read(reader);
                    if (!plausible(reader, time, 1000, 1000 + sessions - 1, machineBefore))
                        ++wrong;
                    seen = time;
                }
            });
        }
        for (int i = 0; i < sessions; ++i) {
            auto *worker = new PeltoAppClockWorker(&clockThread, 1000 + i, 0, 1000);
            PeltoClockLink::setClock(worker);
            while (seen.load() != 1000 + i)
                std::this_thread::yield();
            PeltoClockLink::setClock(nullptr);
            delete worker;
        }
        done = true;
        for (std::thread &reader : readers)
            reader.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(PeltoClockLink::currentTime(), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TestSessionLinks)
#include "tst_sessionlinks.moc"
