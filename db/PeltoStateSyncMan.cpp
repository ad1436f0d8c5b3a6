#include "db/PeltoStateSyncMan.h"

#include <QCoreApplication>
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

// The conversation with that row id: from the cache (filled first when
// empty), otherwise loaded for this lookup only.
PeltoConvo *convoByRowId(int rowId, QList<PeltoConvo *> &loaded)
{
    PeltoNotifyList *cache = PeltoConvo::convoList();
    const QList<QString> keys = cache->keys();
    for (const QString &key : keys) {
        cache->semaphore.acquire();
        auto *convo = static_cast<PeltoConvo *>(cache->items.value(key, nullptr));
        const bool found = convo && convo->id == rowId;
        cache->semaphore.release();
        if (found)
            return convo;
    }
    auto *convo = new PeltoConvo(rowId);
    loaded.append(convo);
    return convo;
}

PeltoMessage *messageIn(PeltoConvo *convo, const QString &msgId)
{
    PeltoNotifyList *list = convo->messages();
    list->semaphore.acquire();
    auto *message = static_cast<PeltoMessage *>(list->items.value(msgId, nullptr));
    list->semaphore.release();
    return message;
}

} // namespace

PeltoStateSyncMan::PeltoStateSyncMan(const QString &appId_)
    : appId(appId_)
{
    moveToThread(&thread);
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
    // conversations loaded here for the lookup go again at the end.
    QList<PeltoConvo *> loaded;
    for (const auto &row : rows) {
        PeltoConvo *convo = convoByRowId(row.first, loaded);
        PeltoMessage *message = convo ? messageIn(convo, row.second) : nullptr;
        if (!message)
            continue;
        syncMessage(message);
        QThread::yieldCurrentThread();
    }
    qDeleteAll(loaded);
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
