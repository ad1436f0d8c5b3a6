// Small programs for tst_qtedges, one per argument: each hands a value from
// one thread to another through one of Qt's hand-offs (or plants a race) and
// ends; the sanitizer's report, or its absence, is the result.

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaMethod>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include "ProbeTurn.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

int value = 0;             // what a hand-off carries
QString sharedText;        // raced on by two assignments
QByteArray sharedBytes;    // raced on by an append and an assignment

using probeturn::awaitTurn;
using probeturn::giveTurn;

// A registered type of ours, copied by Qt into a queued call.
struct Parcel
{
    int weight = 0;
};

} // namespace

Q_DECLARE_METATYPE(Parcel *)

namespace {

class Sender : public QObject
{
    Q_OBJECT
signals:
    void ping();
    void send(Parcel *parcel);
};

// Signals 3 to 16 (QObject's own three come first): 3 and 16 are 13
// apart.
class Chatty : public QObject
{
    Q_OBJECT
signals:
    void signal3();
    void signal4();
    void signal5();
    void signal6();
    void signal7();
    void signal8();
    void signal9();
    void signal10();
    void signal11();
    void signal12();
    void signal13();
    void signal14();
    void signal15();
    void signal16();
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    std::function<void()> onEvent;
    int read = 0;

public slots:
    void readAndQuit()
    {
        read = value;
        QCoreApplication::quit();
    }
    void write() { value = 7; }
    void nothing() {}
    void receive(Parcel *parcel)
    {
        read = parcel->weight;
        QCoreApplication::quit();
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            readAndQuit();
            return true;
        }
        return QObject::event(e);
    }
};

class Held : public QObject
{
public:
    int field = 0;
    ~Held() override { value = field; }
};

// Reads the value when it is deleted, and ends the run.
class Reading : public QObject
{
public:
    explicit Reading(int *into) : into(into) {}
    ~Reading() override
    {
        *into = value;
        QCoreApplication::quit();
    }

private:
    int *const into;
};

class Worker : public QThread
{
protected:
    void run() override { value = 4; }
};

// Runs `work` on a new thread and the event loop until a hand-off quits it.
int inThread(const std::function<void()> &work)
{
    QThread *thread = QThread::create(work);
    thread->start();
    const int code = QCoreApplication::exec();
    thread->wait();
    delete thread;
    return code;
}

int twoThreads(const std::function<void()> &a, const std::function<void()> &b)
{
    QThread *first = QThread::create(a);
    QThread *second = QThread::create(b);
    first->start();
    second->start();
    first->wait();
    second->wait();
    delete first;
    delete second;
    return 0;
}

int signalEdge(bool writeAfter)
{
    Sender sender;
    Receiver receiver;
    QObject::connect(&sender, &Sender::ping, &receiver, &Receiver::readAndQuit, Qt::QueuedConnection);
    return inThread([&] {
        if (!writeAfter)
            value = 1;
        emit sender.ping();
        if (writeAfter)
            value = 2;
    });
}

// A emits to a third thread after its write; B emits to us after A's emit
// (in time only). Reading the value here is a race unless one edge stands
// for every sender.
int signalNarrow()
{
    Sender toThird;
    Sender toUs;
    Receiver receiver;
    QThread third;
    Receiver thirdReceiver;
    thirdReceiver.moveToThread(&third);
    third.start();
    QObject::connect(&toThird, &Sender::ping, &thirdReceiver, &Receiver::nothing, Qt::QueuedConnection);
    QObject::connect(&toUs, &Sender::ping, &receiver, &Receiver::readAndQuit, Qt::QueuedConnection);
    QThread *a = QThread::create([&] {
        value = 1;
        emit toThird.ping();
        giveTurn();
    });
    QThread *b = QThread::create([&] {
        awaitTurn();
        emit toUs.ping();
    });
    a->start();
    b->start();
    const int code = QCoreApplication::exec();
    a->wait();
    b->wait();
    third.quit();
    third.wait();
    delete a;
    delete b;
    return code;
}

// The index Qt gives a signal among its class's signals.
int signalIndexOf(const QMetaMethod &signal)
{
    int index = 0;
    for (int i = 0; i < signal.methodIndex(); ++i)
        index += signal.enclosingMetaObject()->method(i).methodType() == QMetaMethod::Signal;
    return index;
}

// `first` hands off to this thread, then `second`, on another thread, writes
// the value and hands off to this thread the same kind of way; this thread's
// loop starts only then, delivers first's post first and reads the value
// there. The read races second's write unless second's edge wrongly stands
// for first's too. first's post wakes this thread's loop; second finds it
// woken and writes nothing to it that the sanitizer would see.
int laterPostOrdersNothing(const std::function<void()> &first, const std::function<void()> &second)
{
    QThread *a = QThread::create([&first] {
        first();
        giveTurn(1);
    });
    QThread *b = QThread::create([&second] {
        awaitTurn(1);
        value = 1;
        second();
        giveTurn(2);
    });
    a->start();
    b->start();
    awaitTurn(2);
    const int code = QCoreApplication::exec();
    a->wait();
    b->wait();
    delete a;
    delete b;
    return code;
}

// A receiver here is destroyed while its sender is connected; then another
// thread deletes the sender. Qt orders the two destructors with its locks.
int disconnectEdge()
{
    auto *sender = new Sender;
    auto *receiver = new Receiver;
    QObject::connect(sender, &Sender::ping, receiver, &Receiver::nothing);
    QThread *thread = QThread::create([sender] {
        awaitTurn();
        delete sender;
    });
    thread->start();
    delete receiver;
    giveTurn();
    thread->wait();
    delete thread;
    return 0;
}

// Two threads emit queued signals to this one from many senders, deleting
// every other one right after its emit (the rest at the end), while this
// thread delivers them: a delivery whose sender is already gone, or going,
// keeps its edge and touches nothing of it, and many senders at once share
// nothing.
int senderGone(Receiver &receiver)
{
    constexpr int rounds = 10000;
    int running = 2; // read and written on this thread only
    const auto emitter = [&receiver, &running] {
        std::vector<Sender *> kept;
        for (int i = 0; i < rounds; ++i) {
            auto *sender = new Sender;
            QObject::connect(sender, &Sender::ping, &receiver, &Receiver::nothing, Qt::QueuedConnection);
            emit sender->ping();
            if (i % 2)
                delete sender;
            else
                kept.push_back(sender);
        }
        qDeleteAll(kept);
        QMetaObject::invokeMethod(
            &receiver,
            [&running] {
                if (--running == 0)
                    QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    };
    QThread *first = QThread::create(emitter);
    QThread *second = QThread::create(emitter);
    first->start();
    second->start();
    const int code = QCoreApplication::exec();
    first->wait();
    second->wait();
    delete first;
    delete second;
    return code;
}

int blockingEdge()
{
    QThread worker;
    Receiver there;
    there.moveToThread(&worker);
    worker.start();
    bool ok = QMetaObject::invokeMethod(&there, [] { value = 3; }, Qt::BlockingQueuedConnection);
    const int afterFunctor = value;
    ok = ok && QMetaObject::invokeMethod(&there, "write", Qt::BlockingQueuedConnection);
    const int afterName = value;
    const bool missing = QMetaObject::invokeMethod(&there, "noSuchSlot", Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    return ok && !missing && afterFunctor == 3 && afterName == 7 ? 0 : 1;
}

// Blocking signals, to a slot and to a slot by name: the slot's write comes
// before the emitter's read once its emit returns.
int blockingSignalEdge()
{
    QThread worker;
    Receiver there;
    there.moveToThread(&worker);
    worker.start();
    Sender sender;
    QObject::connect(&sender, &Sender::ping, &there, &Receiver::write, Qt::BlockingQueuedConnection);
    emit sender.ping();
    const int afterSlot = value;
    value = 0;
    Sender byName;
    QObject::connect(&byName, SIGNAL(ping()), &there, SLOT(write()), Qt::BlockingQueuedConnection);
    emit byName.ping();
    const int afterName = value;
    worker.quit();
    worker.wait();
    return afterSlot == 7 && afterName == 7 ? 0 : 1;
}

// A queued slot writes, then the emitter, told so behind the sanitizer's
// back, emits the signal again and reads: only a blocking delivery's end
// orders anything back to its emitter.
int queuedSignalNoReturn()
{
    QThread worker;
    Receiver there;
    there.moveToThread(&worker);
    worker.start();
    Sender sender;
    QObject::connect(
        &sender, &Sender::ping, &there,
        [] {
            if (value == 0) {
                value = 7;
                giveTurn();
            }
        },
        Qt::QueuedConnection);
    value = 0;
    emit sender.ping();
    awaitTurn();
    emit sender.ping();
    const int read = value;
    worker.quit();
    worker.wait();
    return read == 7 ? 0 : 1;
}

int futureEdge()
{
    QThreadPool pool;
    pool.setExpiryTimeout(-1);
    // The pool's thread exists before the hand-offs below: its start orders
    // nothing of theirs.
    QtConcurrent::run(&pool, [] {}).waitForFinished();
    value = 1;
    int seen = 0;
    QtConcurrent::run(&pool, [&seen] {
        seen = value;
        value = 2;
    }).waitForFinished();
    const int after = value;
    const int result = QtConcurrent::run(&pool, [] { return value + 1; }).result();
    return seen == 1 && after == 2 && result == 3 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    Receiver receiver;

    if (mode == "assign-race")
        return twoThreads(
            [] {
                const QString one = QString::number(1);
                sharedText = one;
            },
            [] {
                const QString two = QString::number(2);
                sharedText = two;
            });
    if (mode == "convert-race")
        return twoThreads(
            [] {
                const QString one = QString::number(1);
                sharedText = one;
            },
            [] { return sharedText.toUtf8(); });
    if (mode == "bytes-race")
        return twoThreads([] { sharedBytes.append("x", 1); },
                          [] {
                              const QByteArray three = QByteArray::number(3);
                              sharedBytes = three;
                          });
    if (mode == "thread-edge") {
        value = 1;
        QThread *thread = QThread::create([] { value += 1; });
        thread->start();
        thread->wait();
        delete thread;
        return value == 2 ? 0 : 1;
    }
    if (mode == "finished-edge") {
        Worker worker;
        QObject::connect(&worker, &QThread::finished, &receiver, &Receiver::readAndQuit);
        worker.start();
        const int code = QCoreApplication::exec();
        worker.wait();
        return code == 0 && receiver.read == 4 ? 0 : 1;
    }
    if (mode == "signal-edge")
        return signalEdge(false);
    if (mode == "argument-edge") {
        qRegisterMetaType<Parcel *>();
        Sender sender;
        Parcel parcel;
        QObject::connect(&sender, &Sender::send, &receiver, &Receiver::receive, Qt::QueuedConnection);
        const int code = inThread([&sender, &parcel] {
            parcel.weight = 9;
            emit sender.send(&parcel);
        });
        return code == 0 && receiver.read == 9 ? 0 : 1;
    }
    if (mode == "signal-after")
        return signalEdge(true);
    if (mode == "signal-narrow")
        return signalNarrow();
    if (mode == "signal-sibling") {
        Chatty chatty;
        if (signalIndexOf(QMetaMethod::fromSignal(&Chatty::signal3)) != 3
            || signalIndexOf(QMetaMethod::fromSignal(&Chatty::signal16)) != 16)
            return 3;
        Receiver other;
        QObject::connect(&chatty, &Chatty::signal16, &receiver, &Receiver::readAndQuit, Qt::QueuedConnection);
        QObject::connect(&chatty, &Chatty::signal3, &other, &Receiver::nothing, Qt::QueuedConnection);
        return laterPostOrdersNothing([&chatty] { emit chatty.signal16(); }, [&chatty] { emit chatty.signal3(); });
    }
    if (mode == "invoke-edge")
        return inThread([&] {
            value = 1;
            QMetaObject::invokeMethod(&receiver, [&] { receiver.readAndQuit(); }, Qt::QueuedConnection);
        });
    if (mode == "invoke-name-edge")
        return inThread([&] {
            value = 1;
            QMetaObject::invokeMethod(&receiver, "readAndQuit", Qt::QueuedConnection);
        });
    if (mode == "invoke-narrow")
        return laterPostOrdersNothing(
            [&] { QMetaObject::invokeMethod(&receiver, [&] { receiver.readAndQuit(); }, Qt::QueuedConnection); },
            [&] { QMetaObject::invokeMethod(&receiver, [] {}, Qt::QueuedConnection); });
    if (mode == "invoke-name-narrow") {
        Receiver other;
        return laterPostOrdersNothing(
            [&] { QMetaObject::invokeMethod(&receiver, "readAndQuit", Qt::QueuedConnection); },
            [&] { QMetaObject::invokeMethod(&other, "nothing", Qt::QueuedConnection); });
    }
    if (mode == "singleshot-narrow")
        return laterPostOrdersNothing([&] { QTimer::singleShot(0, &receiver, [&] { receiver.readAndQuit(); }); },
                                      [&] { QTimer::singleShot(0, &receiver, [] {}); });
    if (mode == "postevent-narrow")
        return laterPostOrdersNothing(
            [&] { QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User)); },
            [&] { QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 1))); });
    if (mode == "deletelater-narrow") {
        auto *reading = new Reading(&receiver.read);
        auto *other = new QObject;
        const int code =
            laterPostOrdersNothing([reading] { reading->deleteLater(); }, [other] { other->deleteLater(); });
        return code == 0 && receiver.read == 1 ? 0 : 1;
    }
    if (mode == "singleshot-edge")
        return inThread([&] {
            value = 1;
            QTimer::singleShot(0, &receiver, [&] { receiver.readAndQuit(); });
        });
    if (mode == "postevent-edge")
        return inThread([&] {
            value = 1;
            QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        });
    if (mode == "deletelater-edge") {
        auto *held = new Held;
        QObject::connect(held, &QObject::destroyed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        return inThread([held] {
            held->field = 5;
            held->deleteLater();
        });
    }
    if (mode == "disconnect-edge")
        return disconnectEdge();
    if (mode == "sender-gone")
        return senderGone(receiver);
    if (mode == "blocking-edge")
        return blockingEdge();
    if (mode == "blocking-signal-edge")
        return blockingSignalEdge();
    if (mode == "queued-signal-no-return")
        return queuedSignalNoReturn();
    if (mode == "future-edge")
        return futureEdge();
    std::fprintf(stderr, "unknown probe: %s\n", argc > 1 ? argv[1] : "(none)");
    return 2;
}

#include "tsan_probe.moc"
