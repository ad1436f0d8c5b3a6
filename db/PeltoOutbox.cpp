/*
 * Keeps an outgoing message usable under two identities: a temporary ID until the server accepts
 * it, then the server's ID with its obscured form. The getters and the list's key follow one test,
 * whether msgIDs is still empty while tMsgID is set. takeServerId makes the switch for setMsgId,
 * which then starts the countdown, and for setCopyServerId, which does not. Opening a body builds
 * a core meta record from the message's current fields and frees it again after the call.
 */
#include "db/PeltoOutbox.h"

#include <QDateTime>
#include <QFile>
#include <QMutexLocker>
#include <QSqlQuery>

#include "app/PeltoCoreBridge.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"

namespace PeltoCore {

PeltoOutbox::PeltoOutbox() = default;

PeltoOutbox::~PeltoOutbox() = default;

void PeltoOutbox::emptyOperation() {}

QString PeltoOutbox::msgId() const
{
    // This is awaitsServerId's condition written out, so that the test and the read share one hold
    // of idGuard and no switch on another thread falls between them.
    QMutexLocker guard(&idGuard);
    return (msgIDs.isEmpty() && !tMsgID.isEmpty()) ? tMsgID : msgID;
}

QString PeltoOutbox::fileName() const
{
    QMutexLocker guard(&idGuard);
    return (msgIDs.isEmpty() && !tMsgID.isEmpty()) ? tMsgID : msgIDs;
}

QString PeltoOutbox::tempMsgId() const
{
    QMutexLocker guard(&idGuard);
    return tMsgID;
}

bool PeltoOutbox::awaitsServerId() const
{
    QMutexLocker guard(&idGuard);
    return msgIDs.isEmpty() && !tMsgID.isEmpty();
}

void PeltoOutbox::setTempMsgId(const QString &id)
{
    QMutexLocker guard(&idGuard);
    tMsgID = id;
}

int PeltoOutbox::expiryTime()
{
    return cleanup;
}

QString PeltoOutbox::senderText()
{
    // A server time: its day is told against the application clock.
    return QStringLiteral("You - ")
           + PeltoUtil::timestampText(timestamp, QDateTime::fromSecsSinceEpoch(PeltoClockLink::stampTime()));
}

void PeltoOutbox::readColumns(const QSqlQuery &query)
{
    cleanup = qint32(query.value(ColCleanup).toLongLong());
    tMsgID = query.value(ColTMsgID).toString();
    ottl = qint32(query.value(ColOttl).toLongLong());
    // columnValues stores no column for this, so a loaded message starts as not being sent.
    sending = false;
}

PeltoMessage::Columns PeltoOutbox::columnValues() const
{
    QString serverId, localId, tempId;
    {
        // The three IDs are copied in one hold, so a row cannot mix IDs from before and after a
        // change made under the guard.
        QMutexLocker guard(&idGuard);
        serverId = msgID;
        localId = msgIDs;
        tempId = tMsgID;
    }
    Columns c;
    c.append({QStringLiteral("msgID"), serverId});
    c.append({QStringLiteral("msgIDs"), localId});
    c.append({QStringLiteral("class"), 2});
    c.append({QStringLiteral("timestamp"), qint64(timestamp)});
    c.append({QStringLiteral("msec"), msec.load()});
    c.append({QStringLiteral("type"), type});
    // A message without a stored convo leaves the column out instead of writing -1 as a reference.
    if (convoRowId() != -1)
        c.append({QStringLiteral("convo"), convoRowId()});
    c.append({QStringLiteral("cleanup"), qint64(cleanup.load())});
    c.append({QStringLiteral("ottl"), qint64(ottl)});
    c.append({QStringLiteral("tMsgID"), tempId});
    c.append({QStringLiteral("bodyText"), cachedBodyText()});
    c.append({QStringLiteral("needsSync"), needsSync ? 1 : 0});
    return c;
}

bool PeltoOutbox::save()
{
    return saveMessageRow();
}

int PeltoOutbox::setDestructTime(int time)
{
    // The time is a point in time, not a length: isExpired compares it with the current time.
    cleanup = time;
    modified = true;
    save();
    if (convo) {
        convo->lowerNextExpiry(time);
        emit convo->messageList.changedItem(this);
    }
    return 1;
}

bool PeltoOutbox::isExpired()
{
    if (deleted)
        return true;
    if (awaitsServerId())
        return false;
    // Read once, so the zero test and the comparison judge the same value. Accepted at 1000 with
    // ottl 60, the end is 1060: at 1060 the message still stands, at 1061 it has expired.
    const qint32 due = cleanup.load();
    if (sending.load() || due == 0)
        return false;
    return due < PeltoClockLink::currentTime();
}

void PeltoOutbox::setMsgId(const QString &serverId)
{
    // A second answer for the same message gets false here, so its countdown is not restarted.
    if (!takeServerId(serverId))
        return;
    // Accepted now: its countdown starts.
    cleanup = qint32(PeltoClockLink::currentTime() + ottl);
    // takeServerId saved before the new end was set, so the row is saved once more.
    modified = true;
    save();
}

void PeltoOutbox::setCopyServerId(const QString &serverId)
{
    takeServerId(serverId);
}

bool PeltoOutbox::takeServerId(const QString &serverId)
{
    const QString tempId = tempMsgId();
    if (!awaitsServerId() || !hasBody() || deleted)
        return false;
    if (convo) {
        PeltoNotifyList &list = convo->messageList;
        // Taking the old key and inserting the new one in a single hold keeps other threads from
        // finding the message missing in between.
        list.semaphore.acquire();
        PeltoDBObject *held = list.items.take(tempId);
        // Another object listed under the server's ID (a load of an older
        // row of it) leaves announced, and its reference goes behind what is
        // queued for it, rather than being overwritten and lost.
        PeltoDBObject *older = held ? list.items.value(serverId, nullptr) : nullptr;
        // The same object may already stand under the server's ID; it stays listed and must not be
        // retired.
        if (older == held)
            older = nullptr;
        if (older)
            emit list.deletedItem(older);
        if (held)
            list.items.insert(serverId, held);
        list.semaphore.release();
        if (older)
            PeltoConvo::retireMessages({static_cast<PeltoMessage *>(older)});
    }
    // Read while the temporary ID still names the file; once setIds has run, fileName gives the
    // obscured ID.
    const QString oldPath = bodyFilePath();
    int status = 0;
    // The core's lock is not taken inside idGuard.
    setIds(serverId, obscureMsgId(&status));
    modified = true;
    save();
    if (convo)
        emit convo->messageList.changedItem(this);

    databaseSemaphore.acquire();
    setTempMsgId(QString());
    const QString newPath = bodyFilePath();
    if (!oldPath.isEmpty() && !newPath.isEmpty() && oldPath != newPath) {
        // QFile::rename does not overwrite, so a file already at the new path has to go first.
        QFile::remove(newPath);
        QFile::rename(oldPath, newPath);
    }
    databaseSemaphore.release();
    return true;
}

PeltoOutboxMeta *PeltoOutbox::metaStorage() const
{
    CFStringRef idCF = cfStringFromString(msgId());
    CFStringRef groupCF = cfStringFromString(groupId);
    CFStringRef typeCF = cfStringFromString(type);
    CFNumberRef timeCF = cfNumberFromLong(timestamp);
    CFDataRef textCF = cfDataFromByteArray(cachedBodyText());
    CFNumberRef ttlCF = cfNumberFromLong(ottl);
    PeltoOutboxMeta *meta = nullptr;
    initPeltoOutboxMeta(idCF, groupCF, typeCF, timeCF, textCF, ttlCF, &meta);
    releaseCFValues({idCF, groupCF, typeCF, timeCF, textCF, ttlCF});
    return meta;
}

int PeltoOutbox::openDecodeCtx(const QByteArray &body)
{
    if (body.isEmpty())
        return -1;
    PeltoOutboxMeta *meta = metaStorage();
    // The ID the core keys the context by, as it was when opened.
    const QString id = meta ? stringFromCFString(meta->msgId, false) : QString();
    CFDataRef bodyCF = cfDataFromByteArray(body);
    const int status = activeSessionOpenDecodeCtx(activeSessionHandle(), meta, 0, bodyCF);
    releaseCFValues({bodyCF});
    freePeltoOutboxMeta(&meta);
    if (status == 1)
        noteDecodeCtx(id);
    return status;
}

} // namespace PeltoCore
