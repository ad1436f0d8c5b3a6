// Work handed from one thread to another through Qt's event queues: a queued
// signal, a queued or blocking invokeMethod, postEvent, deleteLater, a
// single-shot timer's functor and a QtConcurrent task. Qt orders the post
// before the delivery with locks inside libQt5Core, which the sanitizer does
// not see, so every write before a hand-off would be reported against the
// receiver's reads. The posting side is wrapped here and marks a release;
// the delivery acquires the same address, which names one object or one
// post, never a global one, so the edge orders only that hand-off:
//
// - a signal: one address per sender and signal (a queued delivery of that
//   signal knows both; a signal's direct calls release it too, harmlessly),
//   in a table of ours that outlives the sender (below); a blocking
//   delivery's end, back to the emitter once its emit returns, on a second
//   address of that signal, which only such ends release;
// - a functor invoked or started by a single-shot timer: the slot object
//   that carries it, wrapped here so its call acquires first and, for a
//   blocking call, releases afterwards for the caller to acquire;
// - an invokeMethod by name and deleteLater: one address inside the receiver;
//   a blocking invokeMethod by name is made a blocking call of a functor
//   that invokes the method directly, for the edge back;
// - postEvent: the event;
// - a QtConcurrent task: its shared state, from the start to the task's first
//   look at it and from the task's end to waitForFinished or a result.
//
// The other addresses lie inside the object (or event) they name, so the
// sanitizer forgets them when it is freed. Posts Qt makes inside libQt5Core
// (a signal Qt emits there) are not seen, apart from QThread::finished
// (QtLockAnnotations.cpp).

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFutureInterface>
#include <QtCore/QMetaObject>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include "QtDefinition.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

using peltotsan::acquired;
using peltotsan::destructionKey;
using peltotsan::receiverKey;
using peltotsan::releasing;
using peltotsan::signalOffset;

namespace {

// Qt 5.15's QMetaCallEvent (qobject_p.h, not installed): the offsets of the
// signal index, the sender and the slot object (the first member after the
// base's, which starts in QEvent's tail padding), checked at load.
constexpr std::size_t signalIdAt = 20;
constexpr std::size_t senderAt = 24;
constexpr std::size_t semaphoreAt = 32;
constexpr std::size_t slotObjectAt = 40;

template <typename T>
T field(const void *object, std::size_t offset)
{
    return *reinterpret_cast<const T *>(static_cast<const char *>(object) + offset);
}

// A functor's slot object, wrapped: its call acquires the post and releases
// its own end. It holds the caller's reference to the functor.
class EdgeSlot : public QtPrivate::QSlotObjectBase
{
public:
    explicit EdgeSlot(QtPrivate::QSlotObjectBase *inner) : QSlotObjectBase(&impl), inner(inner) {}

private:
    static void impl(int which, QSlotObjectBase *base, QObject *receiver, void **args, bool *ret)
    {
        auto *self = static_cast<EdgeSlot *>(base);
        switch (which) {
        case Destroy:
            // The last reference may go on either side; every call is over.
            acquired(self);
            self->inner->destroyIfLastRef();
            delete self;
            break;
        case Call:
            acquired(self);
            self->inner->call(receiver, args);
            releasing(self);
            break;
        case Compare:
            *ret = self->inner->compare(args);
            break;
        }
    }

    QtPrivate::QSlotObjectBase *const inner;
};

// A queued call's arguments are copied into its event inside the post, after
// the release before it: the copy of a registered type of ours is marked
// released again, on the post being made on this thread. Qt's own types are
// copied inside Qt, unseen.
// The post: a signal of a sender, or an address.
struct Post
{
    const void *sender = nullptr;
    int signalIndex = 0;
    const void *key = nullptr;
};

thread_local Post post;

class PostScope
{
public:
    explicit PostScope(const void *key) : previous(post) { post = {nullptr, 0, key}; }
    PostScope(const void *sender, int signalIndex) : previous(post) { post = {sender, signalIndex, nullptr}; }
    ~PostScope() { post = previous; }
    PostScope(const PostScope &) = delete;
    PostScope &operator=(const PostScope &) = delete;

private:
    const Post previous;
};

using Constructor = QMetaType::Constructor;
constexpr int constructorSlots = 1024;
Constructor constructors[constructorSlots];
int constructorCount = 0;
std::atomic_flag constructorLock = ATOMIC_FLAG_INIT;

template <int N>
void *constructCopy(void *where, const void *copy)
{
    void *made = constructors[N](where, copy);
    if (post.sender)
        peltotsan::signalReleasing(post.sender, post.signalIndex);
    else if (post.key)
        releasing(post.key);
    return made;
}

template <int... N>
constexpr std::array<Constructor, sizeof...(N)> copyMarkers(std::integer_sequence<int, N...>)
{
    return {{&constructCopy<N>...}};
}

constexpr auto markers = copyMarkers(std::make_integer_sequence<int, constructorSlots>());

// The marking stand-in for a type's copy constructor (the same one for the
// same type); Qt's own when every slot is taken.
Constructor marked(Constructor original)
{
    while (constructorLock.test_and_set(std::memory_order_acquire)) {
    }
    Constructor result = original;
    int slot = 0;
    while (slot < constructorCount && constructors[slot] != original)
        ++slot;
    if (slot == constructorCount && slot < constructorSlots) {
        constructors[slot] = original;
        ++constructorCount;
    }
    if (slot < constructorCount)
        result = markers[slot];
    constructorLock.clear(std::memory_order_release);
    return result;
}

// The signals' keys. A queued signal's event names its sender, which may be
// deleted before the delivery or during it on another thread: the sanitizer
// forgets the clock of a freed address, and crashes reading one that a free
// takes away meanwhile. So each signal of a sender address has a byte of
// ours, taken at its first emission and never given back: one signal's
// emitters order nothing of another's receivers. A QObject made later at the
// same address takes over its predecessor's bytes: its deliveries are ordered
// after that one's posts of the same signal too, which can hide a race only
// between the two objects' threads. The table is fixed, keyed by the sender's
// address and the signal's index together, and filled without locks or
// frees, so it orders nothing itself and the sanitizer sees no memory of it
// change hands.
constexpr int signalKeyBits = 22;
constexpr std::size_t signalKeyCount = std::size_t(1) << signalKeyBits;

std::atomic<std::uint64_t> signalKeys[signalKeyCount];
char signalEdges[signalKeyCount];
// A blocking delivery's end, per signal. Every emit of the signal acquires
// it once the emit returns, as the emitter cannot tell which of its
// connections blocked: an emitter is ordered after an earlier blocking
// delivery of the same signal of the same sender to another thread too.
char signalReturns[signalKeyCount];
std::atomic_flag fullTold = ATOMIC_FLAG_INIT;
std::atomic_flag outOfRangeTold = ATOMIC_FLAG_INIT;

// The sender's address above the signal's index: both whole, never 0.
// Addresses fit in 48 bits and a class has fewer than 65536 signals; a key
// that does not fit is 0, and orders nothing.
std::uint64_t signalKey(const void *sender, int signalIndex)
{
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(sender));
    if (address >> 48 || signalIndex < 0 || signalIndex > 0xffff) {
        if (!outOfRangeTold.test_and_set())
            std::fprintf(stderr, "pelto_tsan_qtlocks: signal %d of %p has no key; it orders nothing\n",
                         signalIndex, sender);
        return 0;
    }
    return address << 16 | std::uint64_t(signalIndex);
}

// The byte of a signal of a sender address; made when `make`, otherwise
// nullptr for a signal that address never emitted. nullptr too once the
// table is full: those signals' posts order nothing.
char *signalEdge(const void *sender, int signalIndex, bool make)
{
    const std::uint64_t key = signalKey(sender, signalIndex);
    if (!key)
        return nullptr;
    std::uint64_t mixed = key;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    mixed ^= mixed >> 31;
    std::size_t slot = static_cast<std::size_t>(mixed >> (64 - signalKeyBits));
    for (std::size_t probe = 0; probe < signalKeyCount; ++probe, slot = (slot + 1) % signalKeyCount) {
        std::uint64_t held = signalKeys[slot].load();
        if (!held && make) {
            std::uint64_t expected = 0;
            if (signalKeys[slot].compare_exchange_strong(expected, key))
                held = key;
            else
                held = expected;
        }
        if (held == key)
            return signalEdges + slot;
        if (!held)
            return nullptr;
    }
    if (make && !fullTold.test_and_set())
        std::fprintf(stderr, "pelto_tsan_qtlocks: more than %zu signals of senders; later ones order nothing\n",
                     signalKeyCount);
    return nullptr;
}

char *signalReturn(const void *sender, int signalIndex)
{
    char *edge = signalEdge(sender, signalIndex, false);
    return edge ? signalReturns + (edge - signalEdges) : nullptr;
}

// After an emit: the end of any blocking delivery it waited for.
void signalReturned(const void *sender, int signalIndex)
{
    if (char *edge = signalReturn(sender, signalIndex))
        acquired(edge);
}

// The blocking delivery this thread is making itself, below.
thread_local const QEvent *blockingDelivery = nullptr;

// A signal's blocking delivery: the emitter waits on a semaphore that the
// event's destructor releases inside libQt5Core, unseen. So the delivery is
// made here, through Qt's own entry (this callback lets it pass then), and
// its end marked before the event is destroyed.
bool deliverBlocking(void **data, const QEvent *event, const void *sender, int signalIndex)
{
    using Notify = bool (*)(QObject *, QEvent *);
    static const auto notify =
        peltotsan::qtDefinition<Notify>("_ZN16QCoreApplication15notifyInternal2EP7QObjectP6QEvent");
    const QEvent *outer = blockingDelivery;
    blockingDelivery = event;
    *static_cast<bool *>(data[2]) = notify(static_cast<QObject *>(data[0]), static_cast<QEvent *>(data[1]));
    blockingDelivery = outer;
    if (char *edge = signalReturn(sender, signalIndex))
        releasing(edge);
    return true;
}

// The delivery of every event, on its receiver's thread, before any filter.
bool delivering(void **data)
{
    const void *receiver = data[0];
    const auto *event = static_cast<const QEvent *>(data[1]);
    if (event == blockingDelivery)
        return false;
    acquired(event);
    switch (event->type()) {
    case QEvent::MetaCall:
        if (const void *sender = field<const void *>(event, senderAt)) {
            const int signalIndex = field<int>(event, signalIdAt);
            peltotsan::signalAcquired(sender, signalIndex);
            if (field<const void *>(event, semaphoreAt))
                return deliverBlocking(data, event, sender, signalIndex);
        } else if (!field<const void *>(event, slotObjectAt)) {
            acquired(receiverKey(receiver));
        }
        break;
    case QEvent::DeferredDelete:
        acquired(receiverKey(receiver));
        break;
    default:
        break;
    }
    return false;
}

// Makes one QMetaCallEvent through Qt's own constructor and checks the
// offsets above against it.
class ProbeSlot : public QtPrivate::QSlotObjectBase
{
public:
    ProbeSlot() : QSlotObjectBase(&impl) {}

private:
    static void impl(int, QSlotObjectBase *, QObject *, void **, bool *) {}
};

void checkMetaCallEventLayout()
{
    using Make = void (*)(void *, QtPrivate::QSlotObjectBase *, const QObject *, int, int);
    using MakeBlocking = void (*)(void *, QtPrivate::QSlotObjectBase *, const QObject *, int, void **, QSemaphore *);
    using Unmake = void (*)(void *);
    const auto make = peltotsan::qtDefinition<Make>(
        "_ZN14QMetaCallEventC1EPN9QtPrivate15QSlotObjectBaseEPK7QObjectii", "Qt_5_PRIVATE_API");
    const auto makeBlocking = peltotsan::qtDefinition<MakeBlocking>(
        "_ZN14QMetaCallEventC1EPN9QtPrivate15QSlotObjectBaseEPK7QObjectiPPvP10QSemaphore", "Qt_5_PRIVATE_API");
    const auto unmake = peltotsan::qtDefinition<Unmake>("_ZN14QMetaCallEventD1Ev", "Qt_5_PRIVATE_API");
    alignas(std::max_align_t) static char event[256];
    static ProbeSlot slot;
    const auto *sender = reinterpret_cast<const QObject *>(&slot);
    make(event, &slot, sender, 4242, 0);
    bool fits = field<int>(event, signalIdAt) == 4242 && field<const void *>(event, senderAt) == sender
        && field<const void *>(event, slotObjectAt) == &slot && !field<const void *>(event, semaphoreAt);
    unmake(event);
    // Its destruction releases the semaphore, as a blocking call's does.
    static QSemaphore semaphore;
    makeBlocking(event, &slot, sender, 4242, nullptr, &semaphore);
    fits = fits && field<const void *>(event, semaphoreAt) == &semaphore;
    unmake(event);
    fits = fits && semaphore.tryAcquire();
    if (!fits) {
        std::fprintf(stderr, "pelto_tsan_qtlocks: this Qt's QMetaCallEvent is laid out differently\n");
        std::abort();
    }
}

struct Registration {
    Registration()
    {
        checkMetaCallEventLayout();
        QInternal::registerCallback(QInternal::EventNotifyCallback, delivering);
    }
} registration;

} // namespace

void peltotsan::signalReleasing(const void *sender, int signalIndex)
{
    if (char *edge = signalEdge(sender, signalIndex, true))
        releasing(edge);
}

void peltotsan::signalAcquired(const void *sender, int signalIndex)
{
    if (char *edge = signalEdge(sender, signalIndex, false))
        acquired(edge);
}

int QMetaType::registerNormalizedType(const ::QByteArray &normalizedTypeName, Destructor destructor,
                                      Constructor constructor, int size, TypeFlags flags,
                                      const QMetaObject *metaObject)
{
    QT_DEFINITION(int (*)(const ::QByteArray &, Destructor, Constructor, int, TypeFlags, const QMetaObject *),
                  "_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11"
                  "QMetaObject");
    return qt(normalizedTypeName, destructor, constructor ? marked(constructor) : nullptr, size, flags, metaObject);
}

// Signals emitted by our code and by Qt's other libraries.
void QMetaObject::activate(QObject *sender, const QMetaObject *m, int local_signal_index, void **argv)
{
    QT_DEFINITION(void (*)(QObject *, const QMetaObject *, int, void **),
                  "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    const int index = signalOffset(m) + local_signal_index;
    PostScope scope(sender, index);
    peltotsan::signalReleasing(sender, index);
    qt(sender, m, local_signal_index, argv);
    signalReturned(sender, index);
}

void QMetaObject::activate(QObject *sender, int signal_offset, int local_signal_index, void **argv)
{
    QT_DEFINITION(void (*)(QObject *, int, int, void **), "_ZN11QMetaObject8activateEP7QObjectiiPPv");
    const int index = signal_offset + local_signal_index;
    PostScope scope(sender, index);
    peltotsan::signalReleasing(sender, index);
    qt(sender, signal_offset, local_signal_index, argv);
    signalReturned(sender, index);
}

void QMetaObject::activate(QObject *sender, int signal_index, void **argv)
{
    QT_DEFINITION(void (*)(QObject *, int, void **), "_ZN11QMetaObject8activateEP7QObjectiPPv");
    PostScope scope(sender, signal_index);
    peltotsan::signalReleasing(sender, signal_index);
    qt(sender, signal_index, argv);
    signalReturned(sender, signal_index);
}

// invokeMethod with a functor or a member function pointer.
bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    QT_DEFINITION(bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *),
                  "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (type == Qt::DirectConnection || !slot)
        return qt(object, slot, type, ret);
    auto *edge = new EdgeSlot(slot);
    const bool blocking = type == Qt::BlockingQueuedConnection;
    if (blocking)
        edge->ref(); // ours, until the edge back is read
    releasing(edge);
    const bool invoked = qt(object, edge, type, ret);
    if (blocking) {
        acquired(edge);
        edge->destroyIfLastRef();
    }
    return invoked;
}

// invokeMethod by name.
bool QMetaObject::invokeMethod(QObject *obj, const char *member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument val0, QGenericArgument val1,
                               QGenericArgument val2, QGenericArgument val3, QGenericArgument val4,
                               QGenericArgument val5, QGenericArgument val6, QGenericArgument val7,
                               QGenericArgument val8, QGenericArgument val9)
{
    QT_DEFINITION(bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                           QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                           QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument),
                  "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument"
                  "16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    if (type == Qt::BlockingQueuedConnection && obj && obj->thread() != QThread::currentThread()) {
        bool invoked = false;
        const bool called = QMetaObject::invokeMethod(
            obj,
            [&] {
                invoked = qt(obj, member, Qt::DirectConnection, ret, val0, val1, val2, val3, val4, val5, val6,
                             val7, val8, val9);
            },
            Qt::BlockingQueuedConnection);
        return called && invoked;
    }
    const void *key = type != Qt::DirectConnection && obj ? receiverKey(obj) : nullptr;
    PostScope scope(key);
    if (key)
        releasing(key);
    return qt(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    QT_DEFINITION(void (*)(QObject *, QEvent *, int), "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    releasing(event);
    qt(receiver, event, priority);
}

void QObject::deleteLater()
{
    QT_DEFINITION(void (*)(QObject *), "_ZN7QObject11deleteLaterEv");
    releasing(receiverKey(this));
    qt(this);
}

// QTimer::singleShot with a functor or a member function pointer: the
// functor's call, on the receiver's thread, acquires.
void QTimer::singleShotImpl(int msec, Qt::TimerType timerType, const QObject *receiver,
                            QtPrivate::QSlotObjectBase *slotObj)
{
    QT_DEFINITION(void (*)(int, Qt::TimerType, const QObject *, QtPrivate::QSlotObjectBase *),
                  "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    auto *edge = new EdgeSlot(slotObj);
    releasing(edge);
    qt(msec, timerType, receiver, edge);
}

// The destruction of a QObject. A receiver's destructor, on another thread,
// reads a sender's metaObject() and calls its disconnectNotify() while it
// holds its lock, which the sender's QObject destructor waits for before it
// frees the sender's private data. The mark goes on disconnectNotify, which
// our classes take from QObject; its end on the QObject (or QThread)
// destructor our classes' destructors call, before it (Qt frees the private
// data inside) and after it. A receiver destroyed while the sender's QObject
// destructor has already begun is not covered. Both are defined by their
// symbols: a C++ destructor here would destroy the object's members again.
void QObject::disconnectNotify(const QMetaMethod &signal)
{
    QT_DEFINITION(void (*)(QObject *, const QMetaMethod &), "_ZN7QObject16disconnectNotifyERK11QMetaMethod");
    releasing(destructionKey(this));
    qt(this, signal);
}

extern "C" void peltoObjectDestroyed(QObject *) __asm__("_ZN7QObjectD2Ev");
extern "C" void peltoObjectDestroyedWhole(QObject *) __asm__("_ZN7QObjectD1Ev");
extern "C" void peltoThreadDestroyed(QThread *) __asm__("_ZN7QThreadD2Ev");
extern "C" void peltoThreadDestroyedWhole(QThread *) __asm__("_ZN7QThreadD1Ev");

void peltoObjectDestroyed(QObject *object)
{
    QT_DEFINITION(void (*)(QObject *), "_ZN7QObjectD2Ev");
    acquired(destructionKey(object));
    qt(object);
    acquired(destructionKey(object));
}

void peltoObjectDestroyedWhole(QObject *object)
{
    QT_DEFINITION(void (*)(QObject *), "_ZN7QObjectD1Ev");
    acquired(destructionKey(object));
    qt(object);
    acquired(destructionKey(object));
}

void peltoThreadDestroyed(QThread *thread)
{
    QT_DEFINITION(void (*)(QThread *), "_ZN7QThreadD2Ev");
    acquired(destructionKey(thread));
    qt(thread);
    acquired(destructionKey(thread));
}

void peltoThreadDestroyedWhole(QThread *thread)
{
    QT_DEFINITION(void (*)(QThread *), "_ZN7QThreadD1Ev");
    acquired(destructionKey(thread));
    qt(thread);
    acquired(destructionKey(thread));
}

// QtConcurrent: the start before the task's first isCanceled(), the task's
// end (reportFinished) before waitForFinished() and a result's wait, every
// owner's use before the last one drops the results. Keyed on the shared
// state, which every copy of the future names.
namespace {
const void *futureKey(const QFutureInterfaceBase *future) { return reinterpret_cast<const char *>(future->mutex()) + 1; }
} // namespace

void QFutureInterfaceBase::reportStarted()
{
    QT_DEFINITION(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase13reportStartedEv");
    releasing(futureKey(this));
    qt(this);
}

bool QFutureInterfaceBase::isCanceled() const
{
    QT_DEFINITION(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase10isCanceledEv");
    const bool canceled = qt(this);
    acquired(futureKey(this));
    return canceled;
}

void QFutureInterfaceBase::reportFinished()
{
    QT_DEFINITION(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase14reportFinishedEv");
    releasing(futureKey(this));
    qt(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    QT_DEFINITION(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase15waitForFinishedEv");
    qt(this);
    acquired(futureKey(this));
}

// The results a future holds are dropped by its last owner; every owner's
// reads come before.
bool QFutureInterfaceBase::derefT() const
{
    QT_DEFINITION(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase6derefTEv");
    releasing(futureKey(this));
    const bool held = qt(this);
    if (!held)
        acquired(futureKey(this));
    return held;
}

void QFutureInterfaceBase::waitForResult(int resultIndex)
{
    QT_DEFINITION(void (*)(QFutureInterfaceBase *, int), "_ZN20QFutureInterfaceBase13waitForResultEi");
    qt(this, resultIndex);
    acquired(futureKey(this));
}
