/*
 * Stores key pairs in the Pelto_KeyPair table and decides when their rows go. Ordinary pairs (dnd
 * 0) get an end time at their first use, or from scheduleExpiry once a higher identifier has been
 * seen, and deleteExpired removes them after it. Fallback pairs (dnd 1) are passed over by both
 * and thinned out by count instead. Rows are changed by direct statements, so an object loaded
 * earlier does not follow them. Each write holds the database semaphore, and lookups hand out new
 * objects that the caller must delete.
 */
#include "db/PeltoKeyPair.h"

#include <QSqlQuery>
#include <QVariant>

#include <cstring>

#include "app/PeltoAppClock.h"
#include "db/PeltoAccount.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoSessionLinks.h"

namespace PeltoCore {

namespace {

// A used ordinary key lives this long (8 days); one older than the highest
// identifier seen, thirty days from the session start that finds it.
constexpr qint64 usedKeyLifetime = 691200;
constexpr qint64 staleKeyLifetime = 2592000;

// The order is fixed: fromQuery reads these columns by position, 0 to 7, with the plugin columns
// from 8 on, and save() lists its values in the same order.
const QString keyPairColumns = QStringLiteral(
    "dnd, expireTime, identifier, needsUpload, privateKey, publicKey, timestamp, threshold");

// Holds the database semaphore for one scope and gives it back on every way out.
// deleteFirstMatching takes its own hold, so its callers here have none when they call it.
class WriteHold
{
public:
    WriteHold() { databaseSemaphore.acquire(); }
    ~WriteHold() { databaseSemaphore.release(); }
};

// Collects the first column of all rows and finishes the query before returning, so callers can
// change the table in a loop without a SELECT still open on it.
QList<qint64> identifiers(const QString &sql, const QVariantList &values = {})
{
    QList<qint64> ids;
    QSqlQuery query = execQuery(sql, values);
    while (query.next())
        ids.append(query.value(0).toLongLong());
    query.finish();
    return ids;
}

} // namespace

PeltoKeyPair::PeltoKeyPair() = default;

PeltoKeyPair::~PeltoKeyPair()
{
    // Wipes the key bytes only when this object is the sole holder of the buffer. On a shared
    // buffer data() would first make a private copy, and the memset would clear that copy instead
    // of the key.
    if (!privateKey.isEmpty() && privateKey.isDetached())
        std::memset(privateKey.data(), 0, size_t(privateKey.size()));
}

// The new pair has no row until save() is called, and the caller owns it.
PeltoKeyPair *PeltoKeyPair::PeltoKeyPairFromValues(bool dnd_, qint64 expireTime_, qint64 identifier_,
                                                   const QByteArray &privateKey_, const QByteArray &publicKey_,
                                                   qint64 timestamp_)
{
    auto *pair = new PeltoKeyPair;
    pair->dnd = dnd_;
    pair->expireTime = expireTime_;
    pair->identifier = identifier_;
    pair->privateKey = privateKey_;
    pair->publicKey = publicKey_;
    pair->timestamp = timestamp_;
    pair->needsUpload = true;
    pair->threshold = 0;
    return pair;
}

void PeltoKeyPair::emptyOperation() {}

QSqlRecord PeltoKeyPair::newRecord()
{
    QSqlRecord r;
    appendField(r, QStringLiteral("dnd"), QVariant::Int);
    appendField(r, QStringLiteral("expireTime"), QVariant::Int);
    appendField(r, QStringLiteral("identifier"), QVariant::Int);
    appendField(r, QStringLiteral("needsUpload"), QVariant::Int);
    appendField(r, QStringLiteral("privateKey"), QVariant::ByteArray);
    appendField(r, QStringLiteral("publicKey"), QVariant::ByteArray);
    appendField(r, QStringLiteral("timestamp"), QVariant::Int);
    appendField(r, QStringLiteral("threshold"), QVariant::Int);
    appendPluginFields(r);
    return r;
}

bool PeltoKeyPair::save()
{
    // Rows change only through the operations below; a stored pair is not
    // written again.
    if (deleted || id != -1)
        return false;
    QString columns = keyPairColumns;
    QString marks = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?");
    QVariantList values{dnd ? 1 : 0, expireTime, identifier, needsUpload ? 1 : 0,
                        privateKey, publicKey, timestamp, threshold};
    for (int i = 0; i < pluginCount; ++i) {
        columns += QStringLiteral(", pluginData") + QString::number(i);
        marks += QStringLiteral(", ?");
        values.append(pluginData[i].isNull() ? QVariant(QVariant::String) : QVariant(pluginData[i]));
    }
    bool ok = false;
    {
        WriteHold hold;
        QSqlQuery query = execQuery(QStringLiteral("INSERT INTO Pelto_KeyPair (") + columns
                                        + QStringLiteral(") VALUES (") + marks + QStringLiteral(")"),
                                    values);
        // The pair counts as stored only if the statement ran and added exactly one row. The query
        // is finished while the semaphore is still held.
        ok = query.isActive() && query.numRowsAffected() == 1;
        query.finish();
    }
    if (!ok) {
        // The id is left at -1, so a later save() gets past the check at the top and tries the
        // insert again.
        saveFailed = true;
        modified = true;
        return false;
    }
    // The id is the key's identifier cut to 32 bits, not the table's rowid. Pairs that share an
    // identifier therefore share the id too, and the timestamp tells them apart.
    id = qint32(identifier);
    modified = false;
    saveFailed = false;
    return true;
}

// The query must stand on a row selected with keyPairColumns followed by the plugin columns.
PeltoKeyPair *PeltoKeyPair::fromQuery(const QSqlQuery &query)
{
    auto *pair = new PeltoKeyPair;
    pair->dnd = query.value(0).toInt() == 1;
    pair->expireTime = query.value(1).toLongLong();
    pair->identifier = query.value(2).toLongLong();
    pair->needsUpload = query.value(3).toInt() == 1;
    pair->privateKey = query.value(4).toByteArray();
    pair->publicKey = query.value(5).toByteArray();
    pair->timestamp = query.value(6).toLongLong();
    pair->threshold = query.value(7).toInt();
    for (int i = 0; i < pluginCount; ++i)
        pair->pluginData[i] = query.value(8 + i).toString();
    pair->id = qint32(pair->identifier);
    return pair;
}

qint64 PeltoKeyPair::highestIdentifier()
{
    const QList<qint64> ids =
        identifiers(QStringLiteral("SELECT identifier FROM Pelto_KeyPair ORDER by identifier DESC LIMIT 1"));
    return ids.isEmpty() ? 0 : ids.first();
}

// Returns the pairs oldest first. Both callers depend on that order: takeFittingKeyPair tries them
// from the front, and newestFallback takes the last.
QList<PeltoKeyPair *> PeltoKeyPair::keyPairsByIdentifier(qint64 identifier_)
{
    QString columns = keyPairColumns;
    for (int i = 0; i < pluginCount; ++i)
        columns += QStringLiteral(", pluginData") + QString::number(i);
    QList<PeltoKeyPair *> pairs;
    QSqlQuery query = execQuery(QStringLiteral("SELECT ") + columns
                                    + QStringLiteral(" FROM Pelto_KeyPair WHERE identifier=? ORDER BY timestamp ASC"),
                                {identifier_});
    while (query.next())
        pairs.append(fromQuery(query));
    query.finish();
    PeltoAccount *account = PeltoSessionLinks::account();
    // A lookup that finds a pair also raises the account's highest identifier seen, the limit that
    // scheduleExpiry works with. An identifier without a row leaves it alone, and the account is
    // saved only when the value changed.
    if (account && !pairs.isEmpty() && account->raiseHighE(identifier_)) {
        account->modified = true;
        account->save();
    }
    return pairs;
}

// Returns the newest fallback pair, or null if there is none, and tidies up on the way: with rows
// of times 100 and 200 under its identifier, 200 is returned and the row of 100 is deleted. The
// caller owns the result.
PeltoKeyPair *PeltoKeyPair::newestFallback()
{
    const QList<qint64> ids = identifiers(
        QStringLiteral("SELECT identifier FROM Pelto_KeyPair WHERE dnd=1 ORDER BY timestamp DESC LIMIT 1"));
    if (ids.isEmpty())
        return nullptr;
    QList<PeltoKeyPair *> pairs = keyPairsByIdentifier(ids.first());
    if (pairs.isEmpty())
        return nullptr;
    PeltoKeyPair *newest = pairs.takeLast();
    for (PeltoKeyPair *older : qAsConst(pairs)) {
        deleteByIdentifierAndTimestamp(older->identifier, older->timestamp);
        delete older;
    }
    return newest;
}

// Derives the size from the newest fallback pair's threshold: 20 without such a pair, 25 for a
// threshold of 0 or less, otherwise five more than the threshold up to 200. So 100 gives 105, 195
// gives 200, and 196 or more stays at 200.
int PeltoKeyPair::fallbackStockSize()
{
    PeltoKeyPair *fallback = newestFallback();
    if (!fallback)
        return 20;
    const int threshold_ = fallback->threshold;
    delete fallback;
    if (threshold_ <= 0)
        return 25;
    if (threshold_ >= 196)
        return 200;
    return threshold_ + 5;
}

// Deletes at most one row per call, so of two rows with the same identifier one remains. The inner
// SELECT is there because SQLite accepts LIMIT directly on a DELETE only when built with that
// option.
void PeltoKeyPair::deleteFirstMatching(qint64 identifier_, const qint64 *timestamp_)
{
    QString where = QStringLiteral("identifier=?");
    QVariantList values{identifier_};
    if (timestamp_) {
        where += QStringLiteral(" AND timestamp=?");
        values.append(*timestamp_);
    }
    WriteHold hold;
    QSqlQuery query = execQuery(QStringLiteral("DELETE FROM Pelto_KeyPair WHERE rowid = "
                                               "(SELECT rowid FROM Pelto_KeyPair WHERE ")
                                    + where + QStringLiteral(" LIMIT 1)"),
                                values);
    query.finish();
}

void PeltoKeyPair::deleteByIdentifier(qint64 identifier_)
{
    deleteFirstMatching(identifier_, nullptr);
}

void PeltoKeyPair::deleteByIdentifierAndTimestamp(qint64 identifier_, qint64 timestamp_)
{
    deleteFirstMatching(identifier_, &timestamp_);
}

void PeltoKeyPair::startExpiryOnUse()
{
    // The first use sets the end time, and later uses do not push it back. Used at second 1000000,
    // a pair ends at 1691200. Fallback pairs get no end time here.
    if (dnd || expireTime != 0)
        return;
    // The application clock, like deleteExpired, so that a wrong system
    // clock cannot keep a used key alive or expire it at once.
    qint64 now = PeltoClockLink::currentTime();
    // A negative application clock gives no usable time, so the system clock stands in.
    if (now < 0)
        now = currentUnixTime();
    expireTime = now + usedKeyLifetime;
    WriteHold hold;
    QSqlQuery query = execQuery(QStringLiteral("UPDATE Pelto_KeyPair SET expireTime=? WHERE rowid = "
                                               "(SELECT rowid FROM Pelto_KeyPair WHERE identifier=? LIMIT 1)"),
                                {expireTime, identifier});
    query.finish();
}

// An end time of 0 means none is set, so those rows are left out. The comparison is strict: a pair
// whose end is the current second stays until a later call. With a negative clock no positive end
// time matches, and nothing is deleted.
void PeltoKeyPair::deleteExpired()
{
    const qint64 now = PeltoClockLink::currentTime();
    const QList<qint64> ids = identifiers(QStringLiteral(
        "SELECT identifier FROM Pelto_KeyPair WHERE dnd=0 AND (expireTime < ?) AND (expireTime != 0)"), {now});
    for (qint64 id_ : ids)
        deleteByIdentifier(id_);
}

// Drops the oldest fallback pair once there are three, but does nothing while a cached
// conversation has unread messages: opening one may still need an old pair, and unlock would
// return -16 without it.
void PeltoKeyPair::pruneFallbackKeys()
{
    PeltoNotifyList *cache = PeltoConvo::convoList();
    const QList<QString> keys = cache->keys();
    for (const QString &key : keys) {
        cache->semaphore.acquire();
        // The key list is a copy, so a conversation may have left the cache since; the lookup then
        // gives null, which counts as nothing unread. The semaphore is held until the unread count
        // has been read.
        auto *convo = static_cast<PeltoConvo *>(cache->items.value(key, nullptr));
        const bool unread = convo && convo->unreadMessages > 0;
        cache->semaphore.release();
        if (unread)
            return;
    }
    QSqlQuery query =
        execQuery(QStringLiteral("SELECT identifier,timestamp FROM Pelto_KeyPair WHERE dnd=1 ORDER BY timestamp"));
    qint64 oldest = 0;
    int rows = 0;
    bool third = false;
    while (query.next()) {
        ++rows;
        if (oldest == 0)
            oldest = query.value(0).toLongLong();
        // The third row is proof enough, so reading stops there. With times 10, 20 and 30 the pair
        // of 10 goes and two remain; with four rows one goes per call.
        if (rows == 3) {
            third = true;
            break;
        }
    }
    query.finish();
    if (third)
        deleteByIdentifier(oldest);
}

void PeltoKeyPair::scheduleExpiry()
{
    PeltoAccount *account = PeltoSessionLinks::account();
    // Without an account the limit is 0, so no positive identifier falls below it.
    const qint64 limit = account ? qint64(qint32(account->highE.load())) : 0;
    const qint64 now = PeltoClockLink::currentTime();
    const qint64 expiry = now + staleKeyLifetime;
    // The pair with the highest identifier itself is spared: with a limit of 50, rows 48, 50 and
    // 51 without an end time leave just 48 to be dated. Rows that have an end time keep it, so the
    // eight days of a used key are not stretched to thirty.
    const QList<qint64> ids = identifiers(QStringLiteral(
        "SELECT identifier FROM Pelto_KeyPair WHERE dnd=0 AND (identifier < ?) AND (expireTime == 0)"), {limit});
    if (ids.isEmpty())
        return;
    // Taken after the identifiers have been read, and kept for the whole loop so that the updates
    // run under a single hold.
    WriteHold hold;
    for (qint64 id_ : ids) {
        QSqlQuery query = execQuery(QStringLiteral("UPDATE Pelto_KeyPair SET expireTime=? WHERE rowid = "
                                                   "(SELECT rowid FROM Pelto_KeyPair WHERE identifier=? LIMIT 1)"),
                                    {expiry, id_});
        query.finish();
    }
}

} // namespace PeltoCore
