/*
 * Runs scan passes over the contacts in a loop until it is stopped, the contact manager goes away
 * or a pass cannot go on. Each pass shuffles the contacts, cuts them into batches up to the
 * session's limit and sends these one after another. The semaphore replyGate ties sending to
 * answering: runPass takes its permit before a batch, and the reply slots give it back. The reply
 * slots run as events of the thread that is waiting, so the wait has to process events. A pass is
 * recorded only after its last batch has been answered.
 */
#include "services/PeltoFriendFinderService.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <memory>

#include "PeltoWire.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoSessionManagers.h"
#include "services/PeltoServiceGlobals.h"

using PeltoCore::PeltoContactIds;
using PeltoCore::PeltoContactMan;

PeltoFriendFinderService::ContactSource PeltoFriendFinderService::contactSource;

PeltoFriendFinderService::ContactSource &PeltoFriendFinderService::ContactSource::operator=(Function source)
{
    QMutexLocker lock(&guard);
    // The previous function is freed outside the guard.
    function.swap(source);
    return *this;
}

QList<PeltoContactIds> PeltoFriendFinderService::ContactSource::operator()() const
{
    Function current;
    {
        QMutexLocker lock(&guard);
        current = function;
    }
    return current ? current() : QList<PeltoContactIds>();
}

// Each batch request has the usual inactivity time-out, so a lost reply ends
// that batch instead of holding the finder for good.
PeltoFriendFinderService::PeltoFriendFinderService() : PeltoService(requestTimeoutMs)
{
    // The semaphore starts empty; this one permit stands for "no batch unanswered" and lets the
    // first batch go out.
    replyGate.release();
}

PeltoFriendFinderService::~PeltoFriendFinderService() = default;

void PeltoFriendFinderService::stop()
{
    {
        QMutexLocker lock(&mutex);
        // Set under the mutex because waitForNextPass tests the flag under the same mutex before
        // it sleeps. Without that, wakeAll could fall between the test and the sleep, and the stop
        // would go unnoticed for up to a day.
        stopFlag = true;
    }
    wake.wakeAll();
    // Wakes the wait for a batch reply in the finder's own thread.
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

bool PeltoFriendFinderService::ended() const
{
    return stopFlag.load() || !PeltoSessionManagers::contactMan.load();
}

void PeltoFriendFinderService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    while (!ended()) {
        waitForNextPass();
        if (ended() || !runPass() || ended())
            break;
        recordPass();
    }
    // A stop can end the loop while a batch is still unanswered and its slots connected; a late
    // reply must not be processed after the service has finished.
    disconnectPair();
    emit serviceExecuted(this);
    replyGate.release();
}

// Returns at once when a scan is due, otherwise sleeps until a stop or the time-out. The caller
// then tests ended() and starts the pass without asking again whether it is due.
void PeltoFriendFinderService::waitForNextPass()
{
    PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
    const qint64 lastScan = man && man->account() ? man->account()->lastScanTime : 0;
    if (PeltoUtil::isFriendFinderScanDue(man != nullptr, PeltoClockLink::currentTime(), lastScan))
        return;
    QMutexLocker lock(&mutex);
    if (!stopFlag)
        wake.wait(&mutex, dailyWaitMs);
}

void PeltoFriendFinderService::recordPass()
{
    PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
    if (man && man->account()) {
        // The time is taken after the last answer, so the next scan is reckoned from the end of
        // this pass, not its start.
        man->account()->lastScanTime = qint32(PeltoClockLink::currentTime());
        man->account()->modified = true;
        man->account()->save();
    }
    ++passesDone;
}

// Draws a random position from the indexes still left and removes it, so each contact comes out
// exactly once. With indexes 0, 1, 2 a first draw of 1 leaves 0 and 2 for the next. As makeBatches
// stops at the limit, the shuffle lets different contacts of a long list have their turn in
// different passes.
QList<PeltoContactIds> PeltoFriendFinderService::shuffled(const QList<PeltoContactIds> &contacts)
{
    QRandomGenerator generator(QRandomGenerator::global()->generate());
    QList<int> picks;
    for (int i = 0; i < contacts.size(); ++i)
        picks.append(i);
    QList<PeltoContactIds> order;
    while (!picks.isEmpty())
        order.append(contacts.at(picks.takeAt(int(generator.bounded(quint32(picks.size()))))));
    return order;
}

QList<QList<PeltoContactIds>> PeltoFriendFinderService::makeBatches(const QList<PeltoContactIds> &contacts, int limit)
{
    QList<QList<PeltoContactIds>> batches;
    QList<PeltoContactIds> current;
    int total = 0, size = 0;
    for (const PeltoContactIds &contact : contacts) {
        current.append(contact);
        total += contact.identifierCount();
        size += contact.identifierCount();
        // Both tests come after the contact is added, so a contact is never split and a batch may
        // run over. With 3 identifiers each, 58 contacts make 174 and the batch stays open; the
        // 59th makes 177 and closes it. With a limit of 100, the 34th contact reaches 102 and ends
        // the whole list.
        if (size > batchIdentifiers || total >= limit) {
            batches.append(current);
            current.clear();
            if (total >= limit)
                break;
            // Only the batch's own count starts again; total runs on across the batches, since the
            // limit is for the pass.
            size = 0;
        }
    }
    if (!current.isEmpty())
        batches.append(current);
    return batches;
}

// Takes the permit, or returns false without it when a stop comes during the wait. A plain
// acquire() would block for good, because the slots that release the permit run in this same
// thread. A free permit is taken without a look at the stop flag, so the caller tests for the end
// itself.
bool PeltoFriendFinderService::takeReplyGate()
{
    while (!replyGate.tryAcquire()) {
        if (stopFlag)
            return false;
        // The previous batch's reply (or its time-out, or a stop) arrives as
        // an event of this thread.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool PeltoFriendFinderService::runPass()
{
    const int limit = PeltoSessionManagers::currentFriendFinderLimit();
    const QList<PeltoContactIds> contacts = contactSource();
    const QList<QList<PeltoContactIds>> batches = makeBatches(shuffled(contacts), limit);
    batchCount = batches.size();
    for (batchIndex = 0; batchIndex < batchCount; ++batchIndex) {
        if (!takeReplyGate())
            return false;
        PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
        // Waiting for the permit ran events and may have taken long, so the session and the
        // setting are tested afresh for each batch. From here to sendRequest, each early return
        // must give the permit back, as no reply will do it.
        if (ended() || !man || !man->friendFinderEnabled) {
            replyGate.release();
            return false;
        }
        // Goes into the request and is handed back with its reply in finderResponse. One member is
        // enough because the next batch waits for that reply.
        batchNumber = QString::number(batchIndex);
        int status = 1;
        const QString query = man->contactScanRequest(batches.at(batchIndex), batchNumber, &status);
        if (query.isEmpty()) {
            errorText = tr("Unable to construct a query");
            replyGate.release();
            return false;
        }
        initRequest(PeltoUtil::getXUsersUrl);
        connect(this, &PeltoService::sendReply, this, &PeltoFriendFinderService::finderResponse);
        connect(this, &PeltoService::sendError, this, &PeltoFriendFinderService::finderError);
        addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), query);
        addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), PeltoSessionManagers::currentAppId());
        sendRequest();
        ++batchesSent;
    }
    // The pass is recorded once its last batch has been answered.
    if (!takeReplyGate())
        return false;
    replyGate.release();
    return true;
}

void PeltoFriendFinderService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoFriendFinderService::finderResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoFriendFinderService::finderError);
}

void PeltoFriendFinderService::finderResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    // The returned object is the caller's to delete; the finder has no use for it.
    if (PeltoContactMan *man = PeltoSessionManagers::contactMan.load())
        delete man->processContactQueryResult(replyBytes, batchNumber, true);
    // Released last, because runPass goes on to the next batch and its number as soon as it holds
    // the permit.
    replyGate.release();
}

void PeltoFriendFinderService::finderError(QNetworkReply *reply, QByteArray)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    // A failed batch is not sent again and does not end the pass; the permit below lets the next
    // batch go out.
    errorText = tr("finder error from HTML");
    replyGate.release();
}
