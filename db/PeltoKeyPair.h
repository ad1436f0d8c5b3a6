#ifndef PELTOKEYPAIR_H
#define PELTOKEYPAIR_H

#include <QByteArray>
#include <QList>
#include <QSqlRecord>
#include <QtGlobal>

#include "db/PeltoDBObject.h"

class QSqlQuery;

namespace PeltoCore {

// One private/public key pair that the core made here and uploaded: a row of
// "Pelto_KeyPair" (no "_id"; the object's id is its identifier, which several
// rows may share). Fallback keys (dnd 1) never expire; ordinary keys get an
// expiry when used or when older than the highest identifier seen, and are
// deleted at the first session start after it.
//
// Not cached: every lookup makes new objects that the caller deletes. The
// private key is wiped when the object goes.
//
// Threads: each object stays on the thread that made it (an opening's, the
// key-upload request's, the login's); the table is reached from all of them
// at once (one-time keys taken by openings while an upload adds new ones):
// writes take databaseSemaphore, reads do not, and raising the account's
// highE goes through PeltoAccount::raiseHighE.
class PeltoKeyPair : public PeltoDBObject
{
public:
    PeltoKeyPair();
    ~PeltoKeyPair() override;

    static PeltoKeyPair *PeltoKeyPairFromValues(bool dnd, qint64 expireTime, qint64 identifier,
                                                const QByteArray &privateKey, const QByteArray &publicKey,
                                                qint64 timestamp);

    // Inserts a new key pair; a stored one is never written again.
    bool save() override;
    void emptyOperation() override;

    static QSqlRecord newRecord();
    // The largest identifier stored, 0 for an empty table.
    static qint64 highestIdentifier();
    // Every key pair of that identifier, oldest first. Raises the account's
    // highE to the identifier when it is higher.
    static QList<PeltoKeyPair *> keyPairsByIdentifier(qint64 identifier);
    // The newest fallback key (older rows of its identifier are deleted), or null.
    static PeltoKeyPair *newestFallback();
    static void deleteByIdentifier(qint64 identifier);
    static void deleteByIdentifierAndTimestamp(qint64 identifier, qint64 timestamp);
    // An ordinary key that has just opened a message expires eight days later.
    void startExpiryOnUse();

    // Housekeeping at every session start, in this order.
    static void deleteExpired();
    static void pruneFallbackKeys();
    static void scheduleExpiry();

    // Stock size recorded with a fallback key when there is none yet, and the
    // rule for the next one (20 without a fallback key; 25 for a threshold of
    // 0 or less; 200 from 196 up; else threshold + 5).
    static int fallbackStockSize();

    bool dnd = false;
    qint32 threshold = 0;
    bool needsUpload = true;
    qint64 expireTime = 0;
    qint64 timestamp = 0;
    QByteArray privateKey;
    QByteArray publicKey;
    qint64 identifier = 0;

private:
    static PeltoKeyPair *fromQuery(const QSqlQuery &query);
    // Deletes the first row that matches (identifier, and timestamp when given).
    static void deleteFirstMatching(qint64 identifier, const qint64 *timestamp);
};

} // namespace PeltoCore

#endif
