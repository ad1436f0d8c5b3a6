/*
 * Keeps one incoming message: its row, its sender, its sealed values and its way from unopened to
 * expired. An object is filled either from a row or from the values of a check, and columnValues()
 * hands the same fields back for saving. For work that needs the session, metaStorage() packs a
 * snapshot of the fields into a core structure, which is freed after the call. The destruct time
 * decoded from ttl is cached, and openState(), expiryTime() and secondsLeft() are worked out from
 * it. The sealed values are shared between threads under fieldGuard; the sender pointers and the
 * cached time are atomic.
 */
#include "db/PeltoInbox.h"
#include "db/PeltoSessionLinks.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlQuery>

#include "db/PeltoApp.h"
#include "app/PeltoCoreBridge.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"

namespace PeltoCore {

namespace {
// An incoming message without a known destruct time expires this long after
// it was sent (8 days).
constexpr qint32 unopenedLifetime = 691200;
}

PeltoInbox::PeltoInbox() = default;

PeltoInbox::PeltoInbox(int rowId, PeltoConvo *convo_)
{
    if (rowId == -1)
        return;
    // readColumns() picks values by column position, so the SELECT has to take its list from
    // selectColumns(). When no row matches, the object keeps its default values.
    QSqlQuery query = execQuery(QStringLiteral("SELECT ") + selectColumns()
                                    + QStringLiteral(" from Pelto_Message WHERE _id = ?"),
                                {rowId});
    if (query.next()) {
        readSharedColumns(query, convo_);
        readColumns(query);
    }
    query.finish();
}

PeltoInbox::~PeltoInbox()
{
    // A key update that still lists this message must not touch it.
    if (waitingForKey && PeltoSessionLinks::forgetKeyUpdate)
        PeltoSessionLinks::forgetKeyUpdate(this);
}

// Builds a new message that the caller owns; nothing here saves it. With an unknown sender both
// sender pointers stay null, and sender() can look the user up later from senderUserID.
PeltoInbox *PeltoInbox::PeltoInboxFromCheck(const QString &msgID_, const QString &msgIDs_, const QString &groupId_,
                                            const QString &type_, qint32 timestamp_, qint32 msec_,
                                            const QString &senderAppID_, const QString &senderUserID_,
                                            const QByteArray &ttl_, const QByteArray &ul_, bool checkFlag_,
                                            qint32 verifiedSender_)
{
    auto *inbox = new PeltoInbox();
    inbox->setIds(msgID_, msgIDs_);
    inbox->groupId = groupId_;
    inbox->type = type_;
    inbox->timestamp = timestamp_;
    inbox->msec = msec_;
    inbox->senderAppID = senderAppID_;
    inbox->senderUserID = senderUserID_;
    inbox->ttl = ttl_;
    inbox->ul = ul_;
    inbox->checkFlag = checkFlag_;
    inbox->verifiedSender = verifiedSender_;
    PeltoUser *from = PeltoUser::findByUserIdHash(senderUserID_);
    inbox->senderUser = from;
    // A message from a hidden user shows the user again, except the
    // user's own identity, told by its ID: a nickname may equal anyone's name.
    if (from && from->isHidden) {
        PeltoUser *self = PeltoUser::selfUser();
        if (!self || from->userIDHash != self->userIDHash)
            from->setHidden(false);
    }
    if (from)
        inbox->senderAppObject = from->appByHash(senderAppID_);
    return inbox;
}

void PeltoInbox::emptyOperation() {}

bool PeltoInbox::isIncoming() const
{
    return true;
}

void PeltoInbox::readColumns(const QSqlQuery &query)
{
    verifiedSender = query.value(ColVerifiedSender).toInt();
    senderAppID = query.value(ColSenderAppID).toString();
    senderUserID = query.value(ColSenderUserID).toString();
    // Not shared yet: no guard.
    ch = query.value(ColCh).toByteArray();
    ttl = query.value(ColTtl).toByteArray();
    ul = query.value(ColUl).toByteArray();
    bEnc = query.value(ColBEnc).toByteArray();
}

// Takes its snapshots first, each under its own guard and one after the other, so the two guards
// are not held together here. The columns for conversation, app and user are left out while they
// are unknown.
PeltoMessage::Columns PeltoInbox::columnValues() const
{
    QString serverId, localId;
    {
        QMutexLocker guard(&idGuard);
        serverId = msgID;
        localId = msgIDs;
    }
    const SealedValues sealed = sealedValues();
    // Loaded once, so the null check and the use below see the same pointer even if another thread
    // sets the sender meanwhile.
    PeltoApp *app = senderAppObject.load();
    PeltoUser *user = senderUser.load();
    Columns c;
    c.append({QStringLiteral("msgID"), serverId});
    c.append({QStringLiteral("class"), 1});
    c.append({QStringLiteral("timestamp"), qint64(timestamp)});
    c.append({QStringLiteral("msec"), msec.load()});
    c.append({QStringLiteral("type"), shownType()});
    if (convoRowId() != -1)
        c.append({QStringLiteral("convo"), convoRowId()});
    c.append({QStringLiteral("verifiedSender"), verifiedSender.load()});
    if (app)
        c.append({QStringLiteral("appSender"), app->id});
    if (user)
        c.append({QStringLiteral("userSender"), user->id});
    c.append({QStringLiteral("msgIDs"), localId});
    c.append({QStringLiteral("senderAppID"), senderAppID});
    c.append({QStringLiteral("senderUserID"), senderUserID});
    c.append({QStringLiteral("bodyText"), cachedBodyText()});
    c.append({QStringLiteral("ch"), sealed.ch});
    c.append({QStringLiteral("ttl"), sealed.ttl});
    c.append({QStringLiteral("ul"), sealed.ul});
    c.append({QStringLiteral("bEnc"), sealed.bEnc});
    c.append({QStringLiteral("needsSync"), needsSync ? 1 : 0});
    return c;
}

bool PeltoInbox::save()
{
    return saveMessageRow();
}

QByteArray PeltoInbox::sealedTtl() const
{
    QMutexLocker guard(&fieldGuard);
    return ttl;
}

QByteArray PeltoInbox::sealedCh() const
{
    QMutexLocker guard(&fieldGuard);
    return ch;
}

QByteArray PeltoInbox::sealedBodyKey() const
{
    QMutexLocker guard(&fieldGuard);
    return bEnc;
}

QByteArray PeltoInbox::sealedUl() const
{
    QMutexLocker guard(&fieldGuard);
    return ul;
}

void PeltoInbox::setSealedTtl(const QByteArray &value)
{
    QMutexLocker guard(&fieldGuard);
    ttl = value;
}

void PeltoInbox::setSealedCh(const QByteArray &value)
{
    QMutexLocker guard(&fieldGuard);
    ch = value;
}

QList<PeltoUser *> PeltoInbox::recipientList() const
{
    QMutexLocker guard(&fieldGuard);
    return recipients;
}

// Copies all four values under one lock, so that a caller does not combine values read before and
// after another thread's change, as separate getter calls could.
PeltoInbox::SealedValues PeltoInbox::sealedValues() const
{
    QMutexLocker guard(&fieldGuard);
    return {ch, ttl, ul, bEnc};
}

// Returns a structure the caller must release with freeInboxMetaStorage(); it can be null, which
// callers check before reading from it. The temporary CF values are released here once the
// structure has been made. If the session has no usable context, null is passed in its place.
PeltoInboxMetaStorage *PeltoInbox::metaStorage() const
{
    const SealedValues sealed = sealedValues();
    CFStringRef idsCF = cfStringFromString(localMsgId());
    CFStringRef idCF = cfStringFromString(serverMsgId());
    CFStringRef groupCF = cfStringFromString(groupId);
    CFNumberRef timeCF = cfNumberFromLong(timestamp);
    CFNumberRef msecCF = cfNumberFromInt(msec);
    CFStringRef typeCF = cfStringFromString(type);
    CFDataRef textCF = cfDataFromByteArray(cachedBodyText());
    CFDataRef chCF = cfDataFromByteArray(sealed.ch);
    CFStringRef userCF = cfStringFromString(senderUserID);
    CFStringRef appCF = cfStringFromString(senderAppID);
    CFDataRef ttlCF = cfDataFromByteArray(sealed.ttl);
    CFDataRef ulCF = cfDataFromByteArray(sealed.ul);
    CFNumberRef verifiedCF = cfNumberFromInt(verifiedSender.load());
    CFDataRef bEncCF = cfDataFromByteArray(sealed.bEnc);
    int32_t contextStatus = 0;
    PeltoActiveContext *context = activeSessionGetActiveContext(activeSessionHandle(), &contextStatus);
    PeltoInboxMetaStorage *meta = nullptr;
    initPeltoInboxMetaStorage(idsCF, idCF, groupCF, timeCF, msecCF, typeCF, textCF, chCF, userCF, appCF, ttlCF,
                              ulCF, peltoIsError(contextStatus) ? nullptr : context, verifiedCF, bEncCF, &meta);
    releaseCFValues({idsCF, idCF, groupCF, timeCF, msecCF, typeCF, textCF, chCF, userCF, appCF, ttlCF, ulCF,
                     verifiedCF, bEncCF});
    return meta;
}

int PeltoInbox::openDecodeCtx(const QByteArray &body)
{
    if (body.isEmpty())
        return -1;
    PeltoInboxMetaStorage *meta = metaStorage();
    // The ID the core keys the context by, as it was when opened.
    const QString id = meta ? stringFromCFString(meta->msgID, false) : QString();
    CFDataRef bodyCF = cfDataFromByteArray(body);
    const int status = activeSessionOpenDecodeCtx(activeSessionHandle(), meta, 1, bodyCF);
    releaseCFValues({bodyCF});
    freeInboxMetaStorage(&meta);
    if (status == 1)
        noteDecodeCtx(id);
    return status;
}

int PeltoInbox::open()
{
    // Only an unopened message with its body starts the countdown; one that
    // is open already is decoded again without restarting it.
    return unlock(openState() == 1);
}

// Decodes ttl without looking at the cache. A decoded time of 0 is returned as -2, because 0 in
// the cache means not decoded yet; a plain 0 from here means that decoding failed, with the reason
// in status.
int PeltoInbox::decodeDestructTime(int *status)
{
    PeltoInboxMetaStorage *meta = metaStorage();
    int32_t st = 1;
    CFNumberRef value = activeSessionDecodeDestructTime(activeSessionHandle(), meta, &st);
    freeInboxMetaStorage(&meta);
    *status = st;
    const qint64 time = value ? cfNumberToLong(value, true) : 0;
    if (st != 1)
        return 0;
    return time == 0 ? -2 : int(time);
}

// Answers from the cache when it holds anything but 0, with status 1. A failed decode is not
// cached, so the next call tries again.
int PeltoInbox::destructTime(int *status)
{
    *status = 1;
    const qint32 cached = destructTimeCache.load();
    if (cached != 0)
        return cached;
    const int time = decodeDestructTime(status);
    return *status == 1 ? keepDecodedDestructTime(time) : time;
}

// Stores the time only if the cache is still unset; otherwise the value already there wins. For
// example, if this thread decoded -1 from the old ttl while updateDestructTime() stored 5000, the
// exchange fails, unset receives 5000 and 5000 is returned, so the newer time is not overwritten.
int PeltoInbox::keepDecodedDestructTime(int time)
{
    qint32 unset = 0;
    return destructTimeCache.compare_exchange_strong(unset, time) ? time : unset;
}

int PeltoInbox::updateDestructTime(int time)
{
    PeltoInboxMetaStorage *meta = metaStorage();
    CFNumberRef timeCF = cfNumberFromLong(time);
    const int status = activeSessionUpdateDestructTime(activeSessionHandle(), meta, timeCF);
    releaseCFValues({timeCF});
    // The session call leaves the newly sealed time in the structure, so it has to be copied out
    // before the structure is freed.
    const QByteArray sealed = meta ? byteArrayFromCFData(meta->ttl, false) : QByteArray();
    const bool read = meta != nullptr;
    freeInboxMetaStorage(&meta);
    {
        // The sealed value and its cache change together.
        QMutexLocker guard(&fieldGuard);
        if (read)
            ttl = sealed;
        destructTimeCache = time;
    }
    return status;
}

// Seals the new time, then saves the row, and only after that tells the conversation, so its next
// expiry and its list follow a time that has been handed to the store. A failed update returns
// early and skips all of this.
int PeltoInbox::setDestructTime(int time)
{
    const int status = updateDestructTime(time);
    if (status != 1)
        return status;
    modified = true;
    save();
    if (convo) {
        convo->lowerNextExpiry(time);
        emit convo->messageList.changedItem(this);
    }
    return status;
}

int PeltoInbox::openStateByTime()
{
    if (deleted)
        return 4;
    if (sealedTtl().isEmpty())
        return 2;
    int status = 0;
    const int time = destructTime(&status);
    if (status != 1)
        return 2;
    if (time == -3)
        return 3;
    if (time == -1 || time < -3)
        return 1;
    return 2;
}

// State 0 is an unopened message whose body is not there yet; the other states do not depend on
// the body.
int PeltoInbox::openState()
{
    const int state = openStateByTime();
    return state == 1 && !hasBody() ? 0 : state;
}

int PeltoInbox::expiryTime()
{
    const int fallback = timestamp + unopenedLifetime;
    if (sealedTtl().isEmpty())
        return fallback;
    int status = 0;
    const int time = destructTime(&status);
    // The negative markers are not times, so they use the fallback as well. A message sent at
    // 1000000 and still unopened expires at 1691200.
    return (status == 1 && time > 0) ? time : fallback;
}

int PeltoInbox::secondsLeft()
{
    // Through destructTime(): an opening resets the cache before it decodes
    // the new time, and a reset read as a time would make the message due.
    int status = 0;
    // Subtracted in 64 bits so that the difference cannot overflow. With a time of 1000 and a
    // clock at 940 this gives 60; at 1005 the result is negative and 0 is returned.
    const qint64 left = qint64(destructTime(&status)) - PeltoClockLink::currentTime();
    return left < 0 ? 0 : int(left);
}

PeltoUser *PeltoInbox::sender()
{
    PeltoUser *user = senderUser.load();
    if (user || senderUserID.isEmpty())
        return user;
    // Two threads may look it up at once; both find the same cached user.
    user = PeltoUser::findByUserIdHash(senderUserID);
    PeltoUser *none = nullptr;
    // If another thread stored the user first, the failed exchange puts that pointer into none,
    // and it is returned.
    if (user && !senderUser.compare_exchange_strong(none, user))
        return none;
    return user;
}

QString PeltoInbox::senderText()
{
    PeltoUser *user = sender();
    // A server time: its day is told against the application clock.
    return (user ? user->displayName() : QString()) + QStringLiteral(" - ")
           + PeltoUtil::timestampText(timestamp, QDateTime::fromSecsSinceEpoch(PeltoClockLink::stampTime()));
}

bool PeltoInbox::remove()
{
    // Worked out before the base class removes the message, as the state may not be readable
    // afterwards. The conversation is held in a local because the message itself may be gone by
    // then. The unread count goes down only for state 1 and only after a successful removal.
    PeltoConvo *unreadIn = convo && openState() == 1 ? convo : nullptr;
    if (!PeltoMessage::remove())
        return false;
    if (unreadIn)
        unreadIn->decrementUnread();
    return true;
}

// Drops the text, the content and the body file first, then marks the message with -3 so that
// openState() gives 3. If the marker cannot be sealed, the whole message is removed instead; if
// that fails too, the row is still saved, now with an empty text.
void PeltoInbox::selfDestruct()
{
    setCachedBodyText(QByteArray());
    dropContent();
    removeBodyFile();
    const int status = updateDestructTime(-3);
    modified = true;
    // A removed message is no longer touched: a listed one may be freed.
    if (status != 1 && remove())
        return;
    save();
}

} // namespace PeltoCore
