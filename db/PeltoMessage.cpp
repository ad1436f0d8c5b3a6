/*
 * Holds one message row together with its body file and its decoded content. Text is decoded from
 * the sealed bodyTextData, while audio and attachments are read from a decode context that the
 * core opens on the encrypted body. Decoding runs outside contentGuard, so each decode holds a
 * DecodeUse that shows afterwards whether a reset came in between and the result may still be
 * kept. Rows are written under databaseSemaphore, batches in one transaction, and files and
 * objects follow a deletion only after its commit.
 */
#include "db/PeltoMessage.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMutexLocker>
#include <QSet>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>

#include <sys/stat.h>
#include <unistd.h>

#include "app/PeltoCoreBridge.h"
#include "app/PeltoLocalTime.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoError.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoMessageClass.h"
#include "app/PeltoResourceStrings.h"
#include "db/PeltoSchema.h"
#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoOutbox.h"

namespace PeltoCore {

namespace {

const QString decryptionErrorText = QStringLiteral("Decryption Error!");
// An unopened incoming message is kept this long (8 days).
constexpr qint64 unopenedLifetime = 691200;
// SQLite takes at most 999 bound values per statement.
constexpr int idsPerStatement = 500;

// Holds databaseSemaphore for a scope, so each early return gives it back. It cannot be copied,
// because a second destructor would release a permit that was never taken.
class DatabaseHold
{
public:
    DatabaseHold() { databaseSemaphore.acquire(); }
    ~DatabaseHold() { databaseSemaphore.release(); }
    DatabaseHold(const DatabaseHold &) = delete;
    DatabaseHold &operator=(const DatabaseHold &) = delete;
};

// Overwrites the buffer before giving it up. A buffer shared with other copies is detached first,
// so the zeros land in a private copy and a decode still reading its own copy of the body is not
// disturbed.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes.detach();
    bytes.fill('\0');
    bytes.clear();
}

void wipe(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

QString placeholders(int count)
{
    QString marks;
    marks.reserve(count * 2);
    for (int i = 0; i < count; ++i)
        marks += i ? QStringLiteral(",?") : QStringLiteral("?");
    return marks;
}

// Runs "<head> (?,?,...)" for the ids in chunks the engine accepts.
bool runForIds(const QString &head, const QList<int> &ids)
{
    // 1200 ids run as chunks of 500, 500 and 200. A failure stops the loop but does not undo the
    // chunks before it, so the caller must wrap the call in a transaction.
    for (int from = 0; from < ids.size(); from += idsPerStatement) {
        const QList<int> chunk = ids.mid(from, idsPerStatement);
        QSqlQuery query(databaseConnection);
        if (!query.prepare(head + QStringLiteral(" (") + placeholders(chunk.size()) + QLatin1Char(')')))
            return false;
        for (int id : chunk)
            query.addBindValue(id);
        const bool ok = query.exec();
        query.finish();
        if (!ok)
            return false;
    }
    return true;
}

// Only an incoming message passes its id along with the cached text; an outgoing one passes 0 and
// null. The status decides whether the returned text counts: the caller replaces it for any value
// but 1.
QString decodeCachedText(const QByteArray &cached, bool withId, const QString &msgId, int *status)
{
    CFDataRef data = cfDataFromByteArray(cached);
    CFStringRef id = withId ? cfStringFromString(msgId) : nullptr;
    int32_t st = 1;
    CFStringRef text = activeSessionDecodeCachedText(activeSessionHandle(), data, withId ? 1 : 0, id, &st);
    releaseCFValues({data, id});
    *status = st;
    return stringFromCFString(text, true);
}

} // namespace

PeltoMessage::PeltoMessage() = default;

PeltoMessage::~PeltoMessage()
{
    // A deleted or destroyed message leaves no decode context in the core
    // (one of a message that lives on in another load of its row stays).
    if (deleted || isDestroyed())
        closeDecodeCtxsLocked(false);
    clearDecodedLocked();  // no other thread holds it any more
    wipe(encryptedBodyData);
    qDeleteAll(errorList);
}

// The caller holds contentGuard, except in the destructor. The sealed bodyTextData stays, so the
// text can be decoded again without opening the body.
void PeltoMessage::clearDecodedLocked()
{
    wipe(decodedTextData);
    wipe(decodedAudio);
    for (PeltoAttachmentRecord &record : attachmentList)
        wipe(record.bytes);
    attachmentList.clear();
}

// --- Decode state -------------------------------------------------------------------

PeltoMessage::DecodeUse::DecodeUse(PeltoMessage *message_) : message(message_)
{
    // The count and the reset number are taken under one lock, so a reset falls either wholly
    // before this decode or visibly during it. If resets is 3 here and dropContent raises it to 4,
    // isCurrent answers false and the result is not kept.
    QMutexLocker guard(&message->contentGuard);
    ++message->decodesRunning;
    resetsAtStart = message->resets;
}

PeltoMessage::DecodeUse::~DecodeUse()
{
    QMutexLocker guard(&message->contentGuard);
    // A context this decode opened across a drop (or a destruction) is not
    // left behind in the core, unless a later decode keeps it open.
    if (opened && !message->isCurrent(*this))
        message->closeWhenIdle = true;
    // Only the last of several overlapping decodes carries out a postponed close. Passing
    // decodeOpen as keepLast spares the newest context when a later decode has meanwhile marked it
    // open.
    if (--message->decodesRunning == 0 && message->closeWhenIdle) {
        message->closeWhenIdle = false;
        message->closeDecodeCtxsLocked(message->decodeOpen);
    }
}

// The caller holds contentGuard, since resets changes under it. Ask right before storing a result
// and under the same lock, or a reset could slip in between.
bool PeltoMessage::isCurrent(const DecodeUse &use) const
{
    return use.resetsAtStart == resets && !isDestroyed();
}

// Contexts are not closed under a running decode, which may still be reading from one. The request
// is left in closeWhenIdle and the last DecodeUse to end carries it out.
void PeltoMessage::closeDecodeLocked()
{
    if (decodesRunning > 0) {
        closeWhenIdle = true;
        return;
    }
    closeDecodeCtxsLocked(false);
}

// With ids A and B noted, keepLast closes A and leaves B as the only entry; without it both are
// closed and the list ends empty.
void PeltoMessage::closeDecodeCtxsLocked(bool keepLast)
{
    const QString kept = keepLast && !decodeCtxIds.isEmpty() ? decodeCtxIds.last() : QString();
    for (const QString &id : qAsConst(decodeCtxIds)) {
        if (id != kept)
            closeDecodeCtx(id);
    }
    decodeCtxIds.clear();
    if (!kept.isEmpty())
        decodeCtxIds.append(kept);
}

// The last entry is the current context. An id noted again moves to the end instead of appearing
// twice: A, B and then A gives B, A, so each context is closed once.
void PeltoMessage::noteDecodeCtx(const QString &id)
{
    if (id.isEmpty())
        return;
    QMutexLocker guard(&contentGuard);
    decodeCtxIds.removeAll(id);
    decodeCtxIds.append(id);
}

QString PeltoMessage::decodeCtxId() const
{
    QMutexLocker guard(&contentGuard);
    // msgId() takes idGuard while contentGuard is held. Code that holds idGuard must therefore not
    // ask for contentGuard, or two threads could wait for each other.
    return decodeCtxIds.isEmpty() ? msgId() : decodeCtxIds.last();
}

int PeltoMessage::openForDecode(DecodeUse &use)
{
    {
        QMutexLocker guard(&contentGuard);
        if (decodeOpen)
            return 1;
    }
    // Set before the call, so that the end of the use cleans up even if a reset arrives while
    // open() runs. contentGuard has to be free here, because encryptedBody() takes it on the way.
    use.opened = true;
    const int status = open();
    QMutexLocker guard(&contentGuard);
    lastDecodeStatus = status;
    // A close left to the last decode spares the context kept here.
    if (status == 1 && isCurrent(use))
        decodeOpen = true;
    // A status of 1 can come back although a reset has happened. decodeOpen then stays as the
    // reset left it, and the caller must check isCurrent before keeping what it reads.
    return status;
}

void PeltoMessage::keepOpened(const DecodeUse &use)
{
    QMutexLocker guard(&contentGuard);
    if (isCurrent(use))
        decodeOpen = true;
}

// Does nothing when a decode holds the message open. Otherwise the body may leave memory only if
// it is on file, from where encryptedBody() loads it again on demand.
void PeltoMessage::closeUnopened(bool bodyOnFile)
{
    QMutexLocker guard(&contentGuard);
    if (decodeOpen)
        return;
    closeDecodeLocked();
    if (bodyOnFile)
        encryptedBodyData.clear();
}

bool PeltoMessage::isDecodeOpen() const
{
    QMutexLocker guard(&contentGuard);
    return decodeOpen;
}

int PeltoMessage::decodeStatus() const
{
    QMutexLocker guard(&contentGuard);
    return lastDecodeStatus;
}

QByteArray PeltoMessage::cachedBodyText() const
{
    QMutexLocker guard(&contentGuard);
    return bodyTextData;
}

void PeltoMessage::setCachedBodyText(const QByteArray &text)
{
    QMutexLocker guard(&contentGuard);
    bodyTextData = text;
}

// Unlike setCachedBodyText, this gives way to a notice: once setNoticeText has put its sealed text
// in place, a text that comes from unlocking the body must not overwrite it.
void PeltoMessage::setUnlockedBodyText(const QByteArray &text)
{
    QMutexLocker guard(&contentGuard);
    if (!cachedTextIsNotice)
        bodyTextData = text;
}

// --- Slots of the message interface ---------------------------------------------

QString PeltoMessage::msgId() const
{
    QMutexLocker guard(&idGuard);
    return msgID;
}

QString PeltoMessage::fileName() const
{
    QMutexLocker guard(&idGuard);
    return msgIDs;
}

QString PeltoMessage::serverMsgId() const
{
    QMutexLocker guard(&idGuard);
    return msgID;
}

QString PeltoMessage::localMsgId() const
{
    QMutexLocker guard(&idGuard);
    return msgIDs;
}

void PeltoMessage::setIds(const QString &serverId, const QString &localId)
{
    QMutexLocker guard(&idGuard);
    msgID = serverId;
    msgIDs = localId;
}

bool PeltoMessage::isIncoming() const
{
    return false;
}

int PeltoMessage::open()
{
    return openDecodeCtx(encryptedBody());
}

// The housekeeping below looks for state 1, an unopened message. This base version never returns
// it, so such messages are skipped there unless a subclass answers differently.
int PeltoMessage::openState()
{
    return deleted ? 4 : 2;
}

int PeltoMessage::secondsLeft()
{
    return 0;
}

bool PeltoMessage::isExpired()
{
    return deleted;
}

PeltoUser *PeltoMessage::sender()
{
    return nullptr;
}

void PeltoMessage::dropContent()
{
    QMutexLocker guard(&contentGuard);
    // A decode under way may have opened a context without saying so yet.
    closeDecodeLocked();
    decodeOpen = false;
    // Makes the results of running decodes stale: they may still return them to their callers, but
    // isCurrent keeps them from being stored after the wipe below. Clearing decodeOpen first makes
    // the next decode open the body afresh.
    ++resets;
    clearDecodedLocked();
    wipe(encryptedBodyData);
}

// Ends the open state and makes running decodes stale in either case, but only a delivered message
// loses its decoded content and in-memory body. After a failed send both are still there.
void PeltoMessage::finishSend(bool delivered)
{
    QMutexLocker guard(&contentGuard);
    closeDecodeLocked();
    decodeOpen = false;
    ++resets;
    if (delivered) {
        clearDecodedLocked();
        wipe(encryptedBodyData);
    }
}

void PeltoMessage::markDestroyed()
{
    // Set before the content goes: a decode that starts now finds it set,
    // and one that is running drops what it made.
    destroyedFlag.store(true);
    dropContent();
}

void PeltoMessage::setMsgId(const QString &id_)
{
    int status = 0;
    // The core's lock is not taken inside idGuard.
    setIds(id_, obscureMsgId(&status));
    // A stored row that is not marked modified is skipped by saveMessageRow, so the flag must be
    // set before saving. The list is told last, when object and row have been handled.
    modified = true;
    save();
    if (convo)
        emit convo->messages()->changedItem(this);
}

bool PeltoMessage::remove()
{
    // The rows go first: a delete that does not commit leaves the message
    // listed and whole.
    if (!deleteMessage())
        return false;
    // The listed object of this message (this one, or another load of its
    // row) leaves the list, and the list's reference goes behind what is
    // queued for it: a row may still show it, a holder may still work on it.
    if (convo) {
        if (PeltoMessage *held = convo->takeMessage(msgId()))
            PeltoConvo::retireMessages({held});
    }
    return true;
}

bool PeltoMessage::deleteMessage()
{
    return deleteMessages({this});
}

// --- Body file ----------------------------------------------------------------------

bool PeltoMessage::isSafeFileName(const QString &name)
{
    // Accepts 1 to 128 ASCII letters, digits, underscores and hyphens. Dots and slashes are
    // refused, so a name such as "../x" cannot lead out of dataDirectory; bodyFilePath then
    // returns an empty path, which callers treat as no file.
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
                           || u == '-';
        if (!plain)
            return false;
    }
    return true;
}

QString PeltoMessage::bodyFilePath() const
{
    const QString name = fileName();
    if (dataDirectory.isEmpty() || !isSafeFileName(name))
        return QString();
    return dataDirectory + QLatin1Char('/') + name + QStringLiteral(".pel");
}

QByteArray PeltoMessage::encryptedBody()
{
    if (isDestroyed())
        return QByteArray();
    {
        QMutexLocker guard(&contentGuard);
        if (!encryptedBodyData.isEmpty())
            return encryptedBodyData;
    }
    const QString path = bodyFilePath();
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    QByteArray body;
    if (file.open(QIODevice::ReadOnly))
        body = file.readAll();
    QMutexLocker guard(&contentGuard);
    // The file was read without the guard, so the flag is checked again under it. markDestroyed
    // sets the flag before it takes the guard to wipe: either the flag is seen here, or the body
    // stored below is wiped by that drop. A missing file leaves an empty body, and the next call
    // tries the file again.
    if (isDestroyed()) {
        wipe(body);
        return QByteArray();
    }
    encryptedBodyData = body;
    return encryptedBodyData;
}

void PeltoMessage::setEncryptedBody(const QByteArray &body)
{
    QMutexLocker guard(&contentGuard);
    wipe(encryptedBodyData);
    if (!isDestroyed())
        encryptedBodyData = body;
}

bool PeltoMessage::bodyInMemory() const
{
    QMutexLocker guard(&contentGuard);
    return !encryptedBodyData.isEmpty();
}

bool PeltoMessage::writeBodyFile()
{
    const QString path = bodyFilePath();
    if (path.isEmpty())
        return false;
    QByteArray body;
    {
        QMutexLocker guard(&contentGuard);
        body = encryptedBodyData;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Restricts the file to its owner while it is still empty, before any of the body is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool complete = file.write(body) == body.size();
    file.close();
    if (!complete)
        QFile::remove(path);  // a partial body cannot be opened anyway
    return complete;
}

bool PeltoMessage::hasBody()
{
    if (bodyInMemory())
        return true;
    const QString path = bodyFilePath();
    if (path.isEmpty())
        return false;
    // What opening it to read would answer (a readable file, no folder),
    // without opening it: lists ask this for every row.
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    return ::stat(name.constData(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(name.constData(), R_OK) == 0;
}

void PeltoMessage::removeBodyFile()
{
    const QString path = bodyFilePath();
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());  // a missing file is no error
}

// --- Decoded content --------------------------------------------------------------

QString PeltoMessage::bodyText()
{
    // The use begins before the check, so a destruction that comes later finds a decode running
    // and leaves the closing of contexts to the end of this use.
    DecodeUse use(this);
    if (isDestroyed())
        return QString();
    QString text = decodeBodyText(use);
    if (isDestroyed()) {
        // Destroyed while it was being decoded: what was made goes too (the
        // drop wiped what was kept; the context closes as the use ends).
        wipe(text);
    }
    return text;
}

QString PeltoMessage::decodedText() const
{
    QMutexLocker guard(&contentGuard);
    return decodedTextData;
}

void PeltoMessage::setDecodedText(const QString &text)
{
    QMutexLocker guard(&contentGuard);
    if (!isDestroyed())
        decodedTextData = text;
}

// Stores text, attachments and the open mark under one lock, and nothing at all once the message
// is destroyed. Passing false for open leaves an existing open mark alone.
void PeltoMessage::setDecoded(const QString &text, const QList<PeltoAttachmentRecord> &attachments, bool open)
{
    QMutexLocker guard(&contentGuard);
    if (isDestroyed())
        return;
    decodedTextData = text;
    attachmentList = attachments;
    if (open)
        decodeOpen = true;
}

// Returns true only when the notice was sealed and took the place of the cached body text. If
// sealing fails, the notice is still shown from memory, but the old cached text remains. The row
// is neither marked modified nor written here.
bool PeltoMessage::setNoticeText(const QString &text)
{
    int status = 0;
    // Sealed as the core seals a body's text, outside the guard.
    const QByteArray sealed = coreEncryptString(text, &status);
    QMutexLocker guard(&contentGuard);
    if (isDestroyed())
        return false;
    wipe(decodedTextData);
    decodedTextData = text;
    if (status != 1 || sealed.isEmpty())
        return false;
    bodyTextData = sealed;
    cachedTextIsNotice = true;
    return true;
}

// Replaces only the first character, in a copy: "200" is shown as "100" while the stored type
// stays "200".
QString PeltoMessage::shownType() const
{
    QString shown = type;
    if (shownAsText.load() && !shown.isEmpty())
        shown[0] = QLatin1Char('1');
    return shown;
}

QString PeltoMessage::decodeBodyText(DecodeUse &use)
{
    const PeltoMessageClass c = messageClassOf(shownType());
    const QList<const PeltoMessageClass *> &classes = messageClassTable();
    const bool text = c == *classes.at(MessageClassText) || c == *classes.at(MessageClassKeyResponse);
    // Only the text and key response classes have a cached text to decode. Other classes answer
    // with whatever text was stored earlier, possibly none, and never open the body here.
    if (!text)
        return decodedText();
    // Without a cached text the body is opened, which may bring it.
    if (cachedBodyText().isEmpty() && !isDecodeOpen() && openForDecode(use) != 1)
        return decryptionErrorText;
    {
        QMutexLocker guard(&contentGuard);
        // Opening may have stored the decoded text already through setDecoded, so this is checked
        // after the open and saves a second decode.
        if (!decodedTextData.isEmpty())
            return decodedTextData;
    }
    int status = 0;
    const QByteArray cached = cachedBodyText();
    QString decoded = decodeCachedText(cached, isIncoming(), msgId(), &status);
    if (status != 1)
        decoded = decryptionErrorText;
    QMutexLocker guard(&contentGuard);
    lastDecodeStatus = status;
    // A text that replaced the cached one meanwhile (a notice's) stays.
    if (isCurrent(use) && bodyTextData == cached)
        decodedTextData = decoded;
    return decoded;
}

QByteArray PeltoMessage::audioBody()
{
    DecodeUse use(this);
    if (isDestroyed())
        return QByteArray();
    {
        QMutexLocker guard(&contentGuard);
        if (!decodedAudio.isEmpty())
            return decodedAudio;
    }
    if (openForDecode(use) != 1)
        return QByteArray();
    int status = 0;
    QByteArray audio = decodeCtxAudioBody(decodeCtxId(), &status);
    QMutexLocker guard(&contentGuard);
    lastDecodeStatus = status;
    if (isDestroyed()) {
        wipe(audio);
        return QByteArray();
    }
    // After a mere reset the caller still gets the audio, but it is not kept, so the next call
    // decodes again. A destroyed message gives nothing, as handled above.
    if (isCurrent(use))
        decodedAudio = audio;
    return audio;
}

QList<PeltoAttachmentRecord> PeltoMessage::attachments()
{
    DecodeUse use(this);
    if (isDestroyed())
        return {};
    {
        QMutexLocker guard(&contentGuard);
        if (!attachmentList.isEmpty())
            return attachmentList;
    }
    // Every character after the first speaks for attachments, and '0' means none there. "1" and
    // "100" return an empty list without opening the body, while "110" goes on to open it.
    bool none = type.size() < 2;
    if (!none) {
        none = true;
        for (int i = 1; i < type.size(); ++i)
            none = none && type.at(i) == QLatin1Char('0');
    }
    if (none)
        return {};
    if (openForDecode(use) != 1)
        return {};
    int status = 0;
    const QString ctxId = decodeCtxId();
    const int count = decodeCtxAttachmentCount(ctxId, &status);
    int lastStatus = status;
    QList<PeltoAttachmentRecord> records;
    // Stops at the first attachment that cannot be read and returns those before it. Data of an
    // unknown kind (-1) still gets a record, without bytes, so positions in the list match the
    // attachment numbers.
    for (int n = 0; n < count; ++n) {
        const QByteArray bytes = decodeCtxAttachment(ctxId, n, &status);
        lastStatus = status;
        if (status != 1)
            break;
        PeltoAttachmentRecord record;
        record.kind = PeltoUtil::attachmentTypeForData(bytes);
        if (record.kind != -1)
            record.bytes = bytes;
        records.append(record);
    }
    QMutexLocker guard(&contentGuard);
    lastDecodeStatus = lastStatus;
    if (isDestroyed()) {
        for (PeltoAttachmentRecord &record : records)
            wipe(record.bytes);
        return {};
    }
    if (isCurrent(use))
        attachmentList = records;
    return records;
}

// --- Errors -------------------------------------------------------------------------

QList<PeltoError *> PeltoMessage::errors()
{
    // The ids are collected and the query finished before the first PeltoError is made, so no
    // cursor is open while the constructors run. Each call makes new objects.
    QList<int> rows;
    QSqlQuery query = execQuery(QStringLiteral("SELECT _id from Pelto_Error WHERE msgRef=?"), {id});
    while (query.next())
        rows.append(query.value(0).toInt());
    query.finish();
    QList<PeltoError *> result;
    for (int row : rows)
        result.append(new PeltoError(row, this));
    return result;
}

void PeltoMessage::clearErrors()
{
    // A message without a row (id -1) has no stored errors to remove, only its own objects.
    if (id != -1)
        PeltoError::removeByMsgRef(id);
    while (!errorList.isEmpty())
        delete errorList.takeFirst();
}

// --- Rows ---------------------------------------------------------------------------

QSqlRecord PeltoMessage::newRecord()
{
    QSqlRecord r;
    appendField(r, "_id", QVariant::Int);
    appendField(r, "msgID", QVariant::String);
    appendField(r, "msgIDs", QVariant::String);
    appendField(r, "class", QVariant::Int);
    appendField(r, "timestamp", QVariant::Int);
    appendField(r, "msec", QVariant::Int);
    appendField(r, "type", QVariant::String);
    appendField(r, "convo", QVariant::Int);
    appendField(r, "verifiedSender", QVariant::Int);
    appendField(r, "cleanup", QVariant::Int);
    appendField(r, "appSender", QVariant::Int);
    appendField(r, "userSender", QVariant::Int);
    appendField(r, "senderAppID", QVariant::String);
    appendField(r, "senderUserID", QVariant::String);
    appendField(r, "bodyText", QVariant::ByteArray);
    appendField(r, "ch", QVariant::ByteArray);
    appendField(r, "ttl", QVariant::ByteArray);
    appendField(r, "ul", QVariant::ByteArray);
    appendField(r, "bEnc", QVariant::ByteArray);
    appendField(r, "tMsgID", QVariant::String);
    appendField(r, "ottl", QVariant::Int);
    appendField(r, "needsSync", QVariant::Int);
    appendPluginFields(r);
    return r;
}

QSqlRelationalTableModel *PeltoMessage::tableModel()
{
    return makeTableModel(QStringLiteral("Pelto_Message"));
}

// The order must match the Col positions used by readSharedColumns and readColumns, with the
// plugin columns last because they are read from ColPlugin0 upward. A column added in only one
// place shifts the values after it.
QString PeltoMessage::selectColumns()
{
    QString columns = QStringLiteral(
        "_id,msgID,msgIDs,class,timestamp,msec,type,convo,verifiedSender,cleanup,senderAppID,senderUserID,"
        "bodyText,ch,ttl,ul,bEnc,tMsgID,ottl,needsSync");
    for (int i = 0; i < pluginCount; ++i)
        columns += QLatin1Char(',') + PeltoSchema::pluginColumn(i);
    return columns;
}

// The query must come from selectColumns() and stand on a row. Class 1 gives a PeltoInbox, any
// other value a PeltoOutbox, and the caller owns the new object. Shared columns are read first, so
// readColumns can already use the id and conversation.
PeltoMessage *PeltoMessage::fromQuery(const QSqlQuery &query, PeltoConvo *convo_)
{
    PeltoMessage *message;
    if (query.value(ColClass).toInt() == 1)
        message = new PeltoInbox();
    else
        message = new PeltoOutbox();
    message->readSharedColumns(query, convo_);
    message->readColumns(query);
    return message;
}

void PeltoMessage::readSharedColumns(const QSqlQuery &query, PeltoConvo *convo_)
{
    id = query.value(ColId).toInt();
    msgID = query.value(ColMsgID).toString();
    msgIDs = query.value(ColMsgIDs).toString();
    timestamp = qint32(query.value(ColTimestamp).toLongLong());
    msec = query.value(ColMsec).toInt();
    type = query.value(ColType).toString();
    bodyTextData = query.value(ColBodyText).toByteArray();
    needsSync = query.value(ColNeedsSync).toLongLong() != 0;
    for (int i = 0; i < pluginCount; ++i)
        pluginData[i] = query.value(ColPlugin0 + i).toString();
    // A stored conversation that was passed in is taken as it is and also supplies the group id.
    // Otherwise only the cache is asked, so convo may stay null for a row whose conversation is
    // not loaded.
    if (convo_ && convo_->id != -1) {
        convo = convo_;
        groupId = convo_->vGroupID;
    } else {
        const QVariant row = query.value(ColConvo);
        convo = row.isNull() ? nullptr : PeltoConvo::findCachedByRowId(row.toInt());
    }
}

int PeltoMessage::convoRowId() const
{
    return convo ? convo->id : -1;
}

// The caller holds databaseSemaphore. Values are bound in the order of the names given to
// heldRowStatement, and an update adds the row id as its last value.
bool PeltoMessage::writeRow()
{
    Columns columns = columnValues();
    for (int i = 0; i < pluginCount; ++i)
        columns.append({PeltoSchema::pluginColumn(i), pluginData[i]});
    const bool inserting = (id == -1);
    QStringList names;
    for (const auto &column : columns)
        names.append(column.first);
    QSqlQuery *query = heldRowStatement(QStringLiteral("Pelto_Message"), names, inserting);
    if (!query) {
        saveFailed = true;
        return false;
    }
    for (const auto &column : columns)
        query->addBindValue(column.second);
    if (!inserting)
        query->addBindValue(id);
    // An update that touches no row counts as failed: the row has gone, and clearing modified
    // would hide that nothing was stored.
    const bool ok = query->exec() && (inserting || query->numRowsAffected() == 1);
    if (ok && inserting) {
        const QVariant insertId = query->lastInsertId();
        id = insertId.isValid() ? insertId.toInt() : -1;
    }
    query->finish();
    if (!ok || id == -1) {
        saveFailed = true;
        return false;
    }
    modified = false;
    saveFailed = false;
    return true;
}

bool PeltoMessage::saveMessageRow()
{
    if (deleted || (id != -1 && !modified))
        return false;
    const bool inserting = (id == -1);
    DatabaseHold hold;
    const bool ok = writeRow();
    // True means that a new row was inserted. A successful update returns false just like a
    // failure, so callers tell those two apart by saveFailed.
    return ok && inserting;
}

bool PeltoMessage::saveAll(const QList<PeltoMessage *> &messages)
{
    // writeRow sets the id at once, before the commit, so new messages are remembered here. If the
    // third of three fails, the first two get id -1 back and the next save inserts them instead of
    // updating rows that were rolled back.
    QList<PeltoMessage *> inserted;
    bool ok = true;
    {
        DatabaseHold hold;
        ok = databaseConnection.transaction();
        for (PeltoMessage *message : messages) {
            if (!ok)
                break;
            if (message->deleted || (message->id != -1 && !message->modified))
                continue;
            const bool inserting = message->id == -1;
            ok = message->writeRow();
            if (ok && inserting)
                inserted.append(message);
        }
        if (ok)
            ok = databaseConnection.commit();
        if (!ok)
            databaseConnection.rollback();
    }
    if (!ok) {
        // Nothing of the batch was written: the new ones are new again.
        for (PeltoMessage *message : inserted) {
            message->id = -1;
            message->modified = true;
            message->saveFailed = true;
        }
    }
    return ok;
}

// Error rows and message rows go in one transaction, so neither is left without the other. A
// message that has no row skips the database but is still marked deleted and loses its body file.
bool PeltoMessage::deleteMessages(const QList<PeltoMessage *> &messages)
{
    QList<int> rows;
    for (PeltoMessage *message : messages) {
        if (message->id != -1)
            rows.append(message->id);
    }
    if (!rows.isEmpty()) {
        DatabaseHold hold;
        bool ok = databaseConnection.transaction();
        ok = ok && runForIds(QStringLiteral("DELETE FROM Pelto_Error WHERE msgRef IN"), rows);
        ok = ok && runForIds(QStringLiteral("DELETE FROM Pelto_Message WHERE _id IN"), rows);
        ok = ok && databaseConnection.commit();
        if (!ok) {
            databaseConnection.rollback();
            return false;
        }
    }
    // Committed: only now do objects and files follow the rows. The error
    // objects stay with the message object until it is freed: this may run
    // on another thread than the row that shows them.
    for (PeltoMessage *message : messages) {
        message->deleted = true;
        message->removeBodyFile();
    }
    return true;
}

// --- Housekeeping -------------------------------------------------------------------

void PeltoMessage::purgeExpiredMessages()
{
    PeltoNotifyList *cache = PeltoConvo::convoList();
    const QList<QString> keys = cache->keys();
    // The keys are a snapshot, so a conversation may be gone by the time it is looked up. Each
    // semaphore is held only for the look at its list and is free again when cleanupMessages runs.
    for (const QString &key : keys) {
        cache->semaphore.acquire();
        PeltoConvo *convo_ = static_cast<PeltoConvo *>(cache->items.value(key, nullptr));
        cache->semaphore.release();
        if (!convo_)
            continue;
        PeltoNotifyList *list = convo_->messages();
        list->semaphore.acquire();
        const bool any = !list->items.isEmpty();
        list->semaphore.release();
        if (any)
            convo_->cleanupMessages();
    }

    const qint64 now = PeltoClockLink::currentTime();
    // With a time of 1000000 the limit is 308800, and older incoming rows are candidates. An
    // unknown time (-1) gives -691201, which lies below every non-negative timestamp, so no such
    // row is purged on a guess.
    const qint64 threshold = now == -1 ? -(unopenedLifetime + 1) : now - unopenedLifetime;
    QList<PeltoMessage *> old;
    QSqlQuery query = execQuery(QStringLiteral("SELECT ") + selectColumns()
                                    + QStringLiteral(" from Pelto_Message WHERE timestamp < ? AND class = 1"),
                                {threshold});
    while (query.next())
        old.append(fromQuery(query, nullptr));
    query.finish();
    for (PeltoMessage *message : old) {
        // Age alone is not enough: only messages still unopened are removed. The objects loaded
        // for this check belong to this function and are freed either way.
        if (message->openState() == 1)
            message->remove();
        delete message;
    }
}

void PeltoMessage::deleteByMsgId(const QString &msgId_)
{
    QList<PeltoMessage *> stored;
    QSqlQuery query = execQuery(QStringLiteral("SELECT ") + selectColumns()
                                    + QStringLiteral(" from Pelto_Message WHERE msgID = ?"),
                                {msgId_});
    while (query.next())
        stored.append(fromQuery(query, nullptr));
    query.finish();
    if (stored.isEmpty())
        return;
    // An unopened message with its body counted once as unread, whichever of
    // its objects says so.
    PeltoConvo *counted = nullptr;
    // Asked before the deletion, which sets the deleted flag and removes the body file, and so
    // could change the answer.
    for (PeltoMessage *message : qAsConst(stored)) {
        if (message->convo && message->isIncoming() && message->openState() == 1)
            counted = message->convo;
    }
    // If the deletion fails, the lists and the unread count stay untouched and only the objects
    // loaded here are freed.
    if (!deleteMessages(stored)) {
        qDeleteAll(stored);
        return;
    }
    // The listed object, when the conversation's messages are loaded, leaves
    // the list; the rows may still show it, so it is freed only behind what
    // is queued for it.
    QSet<PeltoConvo *> convos;
    for (PeltoMessage *message : qAsConst(stored)) {
        if (message->convo)
            convos.insert(message->convo);
    }
    for (PeltoConvo *convo_ : qAsConst(convos)) {
        if (PeltoMessage *held = convo_->takeMessage(msgId_)) {
            // The listed object is a different load of the same row, so deleteMessages has not
            // marked it. With the flag set, its destructor also closes its decode contexts.
            held->deleted = true;
            PeltoConvo::retireMessages({held});
        }
    }
    if (counted)
        counted->decrementUnread();
    qDeleteAll(stored);
}

QString PeltoMessage::dateSeparatorText(PeltoMessage *message, PeltoMessage *previous)
{
    // Today as the server's time has it: the dates set against it are the
    // server's stamps (the machine's clock only without a session).
    return dateSeparatorText(message, previous, PeltoLocalTime::dateAt(PeltoClockLink::stampTime()));
}

QString PeltoMessage::dateSeparatorText(PeltoMessage *message, PeltoMessage *previous, const QDate &today)
{
    const QDate date = PeltoLocalTime::dateAt(message->timestamp);
    // Without a previous message, or when a message is compared with itself, a separator is always
    // returned. An empty string means both fall on the same day.
    if (message != previous && previous) {
        const QDate before = PeltoLocalTime::dateAt(previous->timestamp);
        if (date.year() == before.year() && date.dayOfYear() == before.dayOfYear())
            return QString();
    }
    QString word;
    // If today is day 60 of the year, a message from day 59 of that year gets the word for
    // yesterday, and one from day 58 is written out as February 27 with its year.
    if (date.year() == today.year() && date.dayOfYear() == today.dayOfYear())
        word = localizedStrings.today;
    else if (date.year() == today.year() && date.dayOfYear() == today.dayOfYear() - 1)
        word = localizedStrings.yesterday;
    else
        return QLocale().toString(date, QStringLiteral("MMMM d, yyyy"));
    // A resource string stored under the localized word takes precedence over the word itself.
    if (resourceStrings && resourceStrings->contains(word))
        return resourceStrings->value(word);
    return word;
}

} // namespace PeltoCore
