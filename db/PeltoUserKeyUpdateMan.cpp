/*
 * Collects messages into key updates per sender and feeds these to the request framework. An
 * addItem that finds the queue empty emits runNextItem; after that, each finished update brings
 * doRunNextItem back to release it and take the next, until the queue is empty.
 */
#include "db/PeltoUserKeyUpdateMan.h"

#include <QCoreApplication>

#include "app/PeltoGlobals.h"
#include "db/PeltoInbox.h"
#include "db/PeltoUser.h"
#include "services/PeltoService.h"
#include "services/PeltoUserKeyUpdateService.h"

namespace PeltoCore {

PeltoUserKeyUpdateMan::PeltoUserKeyUpdateMan(const QString &appId_)
    : appId(appId_)
{
    // With the object living in its own thread, a runNextItem emitted elsewhere is queued and the
    // slot runs there.
    moveToThread(&thread);
    thread.setObjectName(QStringLiteral("PeltoKeyUpdate"));
    thread.start(QThread::InheritPriority);
    connect(this, &PeltoUserKeyUpdateMan::runNextItem, this, &PeltoUserKeyUpdateMan::doRunNextItem);
}

PeltoUserKeyUpdateMan::~PeltoUserKeyUpdateMan()
{
    // The thread must have ended before its QThread member is destroyed, and it cannot wait for
    // itself, so the manager has to be deleted from another thread.
    thread.quit();
    thread.wait();
}

void PeltoUserKeyUpdateMan::addItem(PeltoUser *user, PeltoInbox *message)
{
    // Without a sender there are no keys to fetch, and without the request
    // framework nothing could fetch them: nothing waits.
    if (!user || !message || !serviceManager)
        return;
    message->waitingForKey = true;
    {
        QMutexLocker hold(&waitLock);
        // Entered before the update is queued, since checkWaiting ignores a message that is not in
        // the set.
        waiting.insert(message);
    }
    bool first = false;
    {
        QMutexLocker hold(&queueLock);
        PeltoUserKeyUpdateService *pending = queue.value(user->userIDHash, nullptr);
        if (pending) {
            // Updates are taken out under the same lock, so a message joins only one that has not
            // been taken yet; later ones start a new update.
            pending->waitingMessages.append(message);
            return;
        }
        auto *service = new PeltoUserKeyUpdateService(user, message, appId);
        service->manager = this;
        service->moveToThread(&thread);
        queue.insert(user->userIDHash, service);
        first = queue.size() == 1;
    }
    if (first)
        emit runNextItem(nullptr);
}

void PeltoUserKeyUpdateMan::doRunNextItem(PeltoService *finished)
{
    if (finished)
        PeltoService::release(finished);
    PeltoUserKeyUpdateService *next = nullptr;
    {
        QMutexLocker hold(&queueLock);
        if (queue.isEmpty())
            return;
        next = queue.take(queue.firstKey());
    }
    // Raised before submit, so a request that finishes at once cannot lower the count first.
    ++requestsRunning;
    connect(
        next, &PeltoService::serviceExecuteDone, next, [this](PeltoService *) { --requestsRunning; },
        Qt::DirectConnection);
    connect(next, &PeltoService::serviceExecuteDone, this, &PeltoUserKeyUpdateMan::doRunNextItem);
    PeltoService::submit(next);
}

// Must not be called from the manager's own thread, where the blocking call would deadlock.
void PeltoUserKeyUpdateMan::waitForRequests()
{
    while (requestsRunning.load() > 0) {
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents();
    }
    // The finished update's hand-back, queued to this thread, has run.
    QMetaObject::invokeMethod(this, [] {}, Qt::BlockingQueuedConnection);
}

void PeltoUserKeyUpdateMan::clear()
{
    QMap<QString, PeltoUserKeyUpdateService *> taken;
    {
        QMutexLocker hold(&queueLock);
        taken.swap(queue);
    }
    qDeleteAll(taken);
}

void PeltoUserKeyUpdateMan::forget(PeltoInbox *message)
{
    QMutexLocker hold(&waitLock);
    waiting.remove(message);
}

// The check runs with waitLock held, so it must not call addItem, forget or checkWaiting, nor
// delete the message. Removal comes first, so a second call for the same wait returns false.
bool PeltoUserKeyUpdateMan::checkWaiting(PeltoInbox *message, const std::function<void(PeltoInbox *)> &check)
{
    QMutexLocker hold(&waitLock);
    if (!waiting.remove(message))
        return false;
    check(message);
    return true;
}

int PeltoUserKeyUpdateMan::queuedCount()
{
    QMutexLocker hold(&queueLock);
    return queue.size();
}

} // namespace PeltoCore
