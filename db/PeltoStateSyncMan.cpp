#include "db/PeltoStateSyncMan.h"

#include <QCoreApplication>
#include <QHash>
#include <QSqlQuery>

#include "app/PeltoCoreBridge.h"
#include "app/PeltoGlobals.h"
#include "services/PeltoServiceManager.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoMessage.h"
#include "db/PeltoNotifyList.h"
#include "services/PeltoService.h"
#include "services/PeltoSyncStateService.h"

namespace PeltoCore {

namespace {

// The conversation with that row id, held (the GUI may remove it from the
// cache meanwhile): from the cache (filled first when empty), otherwise
// loaded for this lookup only. Conversations already held are kept in
// `held` by row id; the caller drops them.
PeltoConvo *holdConvoByRowId(int rowId, QHash<int, PeltoConvo *> &held)
{
    if (PeltoConvo *convo = held.value(rowId, nullptr))
        return convo;
    PeltoNotifyList *cache = PeltoConvo::convoList();
    PeltoConvo *found = nullptr;
    cache->semaphore.acquire();
    for (PeltoDBObject *object : qAsConst(cache->items)) {
        auto *convo = static_cast<PeltoConvo *>(object);
        if (convo->id == rowId) {
            convo->hold();
            found = convo;
            break;
        }
    }
    cache->semaphore.release();
    if (!found)
        found = new PeltoConvo(rowId);
    held.insert(rowId, found);
    return found;
}

// The listed message of that ID, held (the cleaner may retire it
// meanwhile), or null.
PeltoMessage *holdMessageIn(PeltoConvo *convo, const QString &msgId)
{
    PeltoNotifyList *list = convo->messages();
    list->semaphore.acquire();
    auto *message = static_cast<PeltoMessage *>(list->items.value(msgId, nullptr));
    if (message)
        message->hold();
    list->semaphore.release();
    return message;
}

} // namespace

PeltoStateSyncMan::PeltoStateSyncMan(const QString &appId_)
    : appId(appId_)
{
    moveToThread(&thread);
    thread.setObjectName(QStringLiteral("PeltoStateSync"));
    thread.start(QThread::InheritPriority);
}

PeltoStateSyncMan::~PeltoStateSyncMan()
{
    thread.quit();
    thread.wait();
}

void PeltoStateSyncMan::syncMessage(PeltoMessage *message)
{
    if (!message)
        return;
    if (!serviceManager) {
        // No request framework runs (a tool without it): the state waits for
        // a later login instead.
        message->needsSync = true;
        message->modified = true;
        message->save();
        return;
    }
    auto *service = new PeltoSyncStateService(message, appId);
    // A request still running at logout outlives this manager: it is handed
    // back in the request framework's manager thread, which lives as long as
    // the process, so none is left unreleased.
    connect(service, &PeltoService::serviceExecuteDone, serviceManager, &PeltoService::release);
    ++requestsStarted;
    ++requestsRunning;
    connect(
        service, &PeltoService::serviceExecuteDone, service, [this](PeltoService *) { --requestsRunning; },
        Qt::DirectConnection);
    PeltoService::submit(service);
}

void PeltoStateSyncMan::waitForRequests()
{
    while (requestsRunning.load() > 0) {
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents();
    }
}

void PeltoStateSyncMan::syncPending()
{
    QList<QPair<int, QString>> rows;
    QSqlQuery query = execQuery(QStringLiteral("SELECT convo,msgID FROM Pelto_Message WHERE needsSync = 1"));
    while (query.next()) {
        if (!query.value(0).isNull())
            rows.append({query.value(0).toInt(), query.value(1).toString()});
    }
    query.finish();
    // A request copies what it needs of its message when it is made, so
    // the conversations and messages held here go again at the end.
    QHash<int, PeltoConvo *> held;
    for (const auto &row : rows) {
        PeltoConvo *convo = holdConvoByRowId(row.first, held);
        PeltoMessage *message = holdMessageIn(convo, row.second);
        if (!message)
            continue;
        syncMessage(message);
        PeltoDBObject::drop(message);
        QThread::yieldCurrentThread();
    }
    for (PeltoConvo *convo : qAsConst(held))
        PeltoDBObject::drop(convo);
}

void PeltoStateSyncMan::deleteMessages(const QStringList &msgIds)
{
    for (const QString &msgId : msgIds)
        PeltoMessage::deleteByMsgId(msgId);
}

int PeltoStateSyncMan::processOpenAckResult(const QByteArray &reply, int *serverCode, int *status)
{
    CFDataRef replyCF = cfDataFromByteArray(reply);
    int32_t code = 0, st = 0;
    CFNumberRef value = peltoOpenMsgAckResult(activeSessionHandle(), replyCF, &code, &st);
    releaseCFValues({replyCF});
    if (serverCode)
        *serverCode = code;
    if (status)
        *status = st;
    return int(cfNumberToLong(value, true));
}

void PeltoStateSyncMan::syncDone(PeltoService *s)
{
    PeltoService::release(s);
}

} // namespace PeltoCore
