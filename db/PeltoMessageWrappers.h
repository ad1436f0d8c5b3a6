#ifndef PELTOMESSAGEWRAPPERS_H
#define PELTOMESSAGEWRAPPERS_H

// Core wrappers that make or take stored messages and key pairs. Each
// converts its values, calls the core with the active session handle,
// releases what it made and reports the core status through the out-words.
// They run in the calling thread (service, manager or GUI thread).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "PeltoCore.h"

namespace PeltoCore {
class PeltoInbox;
class PeltoKeyPair;
class PeltoOutbox;
}

// What a key generation gives: the new key pairs (the caller's), the upload
// request text, the highest identifier made (the account's lastAPID) and
// whether the first key is a fallback key.
struct PeltoKeygenResult
{
    QList<PeltoCore::PeltoKeyPair *> keyPairs;
    QString uploadText;
    qint32 number = 0;
    bool fallback = false;
};

// New incoming messages of a message-check reply, in reply order (the
// caller's). An empty reply gives status -1 and server code -2.
QList<PeltoCore::PeltoInbox *> messageCheckResults(const QByteArray &reply, int *status, int *serverCode);
// The request text that acknowledges downloaded messages.
QString ackDownloadRequest(const QStringList &msgIds);
// Asks the core for new keys; null (and status -2 without a core call for a
// count below 1 or a clock time below 1) on failure.
PeltoKeygenResult *generateEcKeys(int count, bool fallback, bool secondFlag, int number, qint64 clockTime,
                                  int *status);
// A new, unsaved key pair from a core key record, or null.
PeltoCore::PeltoKeyPair *keyPairFromCoreKey(const PeltoKeyRecord *record, bool fallback);
// A new, unsaved outgoing message from the core's outbox record (which stays
// the caller's to free).
PeltoCore::PeltoOutbox *outboxFromCore(const PeltoOutbox *record);

#endif
