/*
 * Generates a limited number of key pairs, saves them with the account's new number, and then
 * uploads the text the core made for them. The order matters: the local store is written before
 * the request goes out, so no outcome of the upload can leave the server with keys that were not
 * yet offered to the store. Either reply slot disconnects the pair and finishes the service, and
 * neither touches the stored keys.
 */
#include "services/PeltoKeypairService.h"

#include <QNetworkReply>

#include <algorithm>
#include <memory>

#include "PeltoWire.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoKeyPair.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoSessionLinks.h"
#include "services/PeltoServiceGlobals.h"

namespace {

constexpr int smallestLimit = 20;
constexpr int largestLimit = 200;
// Thirty days of 86400 seconds.
constexpr qint64 monthSeconds = 2592000;
// Handed to the core with every generation.
constexpr int generationNumber = 75;

} // namespace

PeltoKeypairService::PeltoKeypairService(qint32 keyCount_, bool fallback_, const QString &appId_)
    : PeltoService(requestTimeoutMs)
    , keyCount(keyCount_)
    , fallback(fallback_)
    , appId(appId_)
{
    type = 6;
}

// Starts from the newest fallback pair's threshold, takes off 5 for each full month of its age and
// keeps the result between 20 and 200. A threshold of 100 and an age of 65 days make 2 months and
// a limit of 90; a threshold of 0 counts as 20.
int PeltoKeypairService::generationLimit(qint64 clockTime)
{
    std::unique_ptr<PeltoCore::PeltoKeyPair> newest(PeltoCore::PeltoKeyPair::newestFallback());
    if (!newest)
        return smallestLimit;
    const int base = newest->threshold > 0 ? newest->threshold : smallestLimit;
    // A clock time before the pair's timestamp, such as the -1 of a missing clock, would give
    // negative months and raise the limit; it counts as no age instead.
    const qint64 months = std::max<qint64>(0, (clockTime - newest->timestamp) / monthSeconds);
    const qint64 limit = base - 5 * months;
    return int(std::clamp<qint64>(limit, smallestLimit, largestLimit));
}

int PeltoKeypairService::fallbackThreshold()
{
    return PeltoCore::PeltoKeyPair::fallbackStockSize();
}

void PeltoKeypairService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    const qint64 now = PeltoClockLink::currentTime();
    // A closing session is not given new keys: its store is about to go.
    if (keyCount < 1 || loggingOut) {
        emit serviceExecuted(this);
        return;
    }
    int status = 0;
    // The smaller number wins: 150 keys asked for under a limit of 90 make 90. The clock time read
    // above serves both the limit and the generation.
    std::unique_ptr<PeltoKeygenResult> made(
        generateEcKeys(std::min<int>(keyCount, generationLimit(now)), fallback, false, generationNumber, now, &status));
    if (!made || status != 1) {
        // The pairs are plain pointers deleted by hand on both paths, here and after saving.
        if (made)
            qDeleteAll(made->keyPairs);
        emit serviceExecuted(this);
        return;
    }
    // Stored before the upload, so a lost upload leaves them usable for
    // whatever the server did take.
    for (PeltoCore::PeltoKeyPair *pair : qAsConst(made->keyPairs)) {
        // A timestamp the core has set is kept; only a missing one is filled in.
        if (pair->timestamp == 0)
            pair->timestamp = now;
        if (pair->dnd)
            pair->threshold = fallbackThreshold();
        if (pair->save())
            ++keysMade;
    }
    qDeleteAll(made->keyPairs);
    // The result lives on for its number and upload text, so its list must not keep pointers to
    // the deleted pairs.
    made->keyPairs.clear();
    if (PeltoCore::PeltoAccount *account = PeltoSessionLinks::account()) {
        account->lastAPID = made->number;
        account->modified = true;
        account->save();
    }
    initRequest(PeltoUtil::rotateKeyUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoKeypairService::rotResponse);
    connect(this, &PeltoService::sendError, this, &PeltoKeypairService::rotFailure);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), made->uploadText);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), appId);
    sendRequest();
}

void PeltoKeypairService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoKeypairService::rotResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoKeypairService::rotFailure);
}

// The answer's content is not read; its arrival is enough to finish.
void PeltoKeypairService::rotResponse(QNetworkReply *reply, QByteArray bytes)
{
    Q_UNUSED(bytes);
    if (reply != currentReply)
        return;
    disconnectPair();
    emit serviceExecuted(this);
}

// Leaves the saved pairs and the account's number as they are; a failure shows only in errorText.
void PeltoKeypairService::rotFailure(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(bytes);
    emit serviceExecuted(this);
}
