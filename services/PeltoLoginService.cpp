#include "services/PeltoLoginService.h"

#include "PeltoCore.h"
#include "PeltoWire.h"
#include "app/PeltoAPICodeStrings.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "db/PeltoContactMan.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoStateSyncMan.h"
#include "services/PeltoNetworkExchange.h"
#include "services/PeltoServiceGlobals.h"

#include <QFileInfo>
#include <QSemaphore>

namespace {

constexpr int loginType = 7;

// A key file with content that gives no key under this password was made
// under another one: the password is wrong, not the library.
bool keyFileHasContent()
{
    const QFileInfo info(keyFilePath());
    return info.exists() && info.size() > 0;
}

// Seconds since this boot began (time asleep included), to the nearest.
qint64 bootSeconds()
{
    return qint64((systemTickCount() + 500u) / 1000u);
}

// An account not logged in online since the boot identity was kept: every
// such login stores the server's time at the boot's start.
bool fromBeforeTheBootIdentity(PeltoCore::PeltoAccount *account)
{
    return account->serverBootTime.load() == 0;
}

// The server's time for a start without it: its time at this boot's start,
// stored by the last online login, carried on by the boot's tick count. An
// account from before the boot identity knows none: the machine's clock, as
// its sessions without the server ran then.
qint64 offlineServerTime(PeltoCore::PeltoAccount *account, qint64 machineNow)
{
    if (fromBeforeTheBootIdentity(account))
        return machineNow;
    return account->serverBootTime.load() + bootSeconds();
}

} // namespace

PeltoLoginService::PeltoLoginService(const QString &userId, const QString &password)
    : PeltoLoginService(false)
{
    this->userId = userId;
    this->password = password;
}

PeltoLoginService::PeltoLoginService(bool forRelogin)
    : PeltoService(requestTimeoutMs)
{
    type = loginType;
    serviceLimit(type)->acquire();
    relogin = forRelogin;
    currentBootTime = systemBootTime();
    currentBootId = systemBootId();
}

PeltoLoginService *PeltoLoginService::PeltoLoginServiceForRelogin()
{
    return new PeltoLoginService(true);
}

PeltoLoginService::~PeltoLoginService() = default;

void PeltoLoginService::finish()
{
    emit serviceExecuted(this);
}

void PeltoLoginService::fail(const QString &text)
{
    errorText = text;
    finish();
}

void PeltoLoginService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (relogin && !context) {
        fail(tr("Cannot re-login if you do not have an active session"));
        return;
    }
    if (!context && !openSession())
        return;
    context = PeltoSessionContext::current();
    if (loggingOut.load()) {
        finish();
        return;
    }
    PeltoCore::PeltoAccount *account = context->account;
    const QString request = context->loginRequest(account->gcmID, relogin);
    if (context->status != 1) {
        failWithContextStatus(context);
        return;
    }
    // The app ID is read once when the context is made: without one the
    // core session cannot name this device.
    if (context->appIdCache.isEmpty()) {
        failWithContextStatus(context);
        return;
    }
    // The boot is told by its identity, not by a boot time worked out from
    // the wall clock, which a clock setting moves; a system that tells none
    // has no same boot. An account from before the identity is told by the
    // boot time it stored then, as it was, until its next online login.
    if (fromBeforeTheBootIdentity(account))
        sameBoot = qAbs(account->bootTime.load() - currentBootTime) <= sameBootSlackSeconds;
    else
        sameBoot = !currentBootId.isEmpty() && account->bootId.value() == currentBootId;
    if (relogin && !sameBoot)
        relogin = false;

    initRequest(PeltoUtil::doLoginUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoLoginService::loginResponse);
    connect(this, &PeltoService::sendError, this, &PeltoLoginService::loginError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), context->appIdCache);
    sendRequest();
}

void PeltoLoginService::failWithContextStatus(PeltoSessionContext *context)
{
    errorText = PeltoStatus(context->status).statusText();
    abandonFirstLogin();
    finish();
}

// Steps of a first login up to a session context; false when the service has
// already finished with its text.
bool PeltoLoginService::openSession()
{
    if (!databaseFileExists()) {
        fail(tr("There is no database, cannot log in"));
        return false;
    }
    const QString sid = PeltoUtil::userSidString();
    if (sid.isEmpty()) {
        sameBoot = false;
        fail(tr("Internal library error"));
        return false;
    }
    const bool keyFileExisted = keyFileHasContent();
    const QString key = loadDatabaseKey(password, sid, true);
    if (key.isEmpty()) {
        sameBoot = false;
        fail(keyFileExisted ? tr("Invalid password") : tr("Internal library error"));
        return false;
    }
    bool lockedOut = false;
    if (!openAndUpgradeDatabase(key, lockedOut, this)) {
        closeDatabase();
        // A key file made just now around a key that does not open the
        // database would lock the right password out for good.
        if (!keyFileExisted)
            forgetDatabaseKey();
        sameBoot = false;
        fail(lockedOut ? tr("Unable to lock database") : tr("Invalid password"));
        return false;
    }
    if (!PeltoCore::PeltoAccount::exists()) {
        closeDatabase();
        sameBoot = false;
        fail(tr("The accounts table either has too many accounts, or is missing account #1"));
        return false;
    }
    auto *account = new PeltoCore::PeltoAccount(1);
    auto *context = new PeltoSessionContext(account, password, sid, resourceStrings);
    if (context->status != 1) {
        errorText = PeltoStatus(context->status).statusText();
        // A context that did not open leaves the account to its maker.
        delete context;
        delete account;
        closeDatabase();
        sameBoot = false;
        finish();
        return false;
    }
    openedSession = true;
    return true;
}

// Only a session that this request opened is closed again; a session that
// was open before stays, whatever became of the re-login flag.
void PeltoLoginService::abandonFirstLogin()
{
    if (!relogin)
        sameBoot = false;
    if (!openedSession)
        return;
    // The session close waits until no login request is alive, this one
    // included. This request is done with the session it opened, so it
    // leaves its own count out while it closes it; no other login can be
    // alive, as the type has one permit.
    liveServiceCounts[type].fetch_sub(1);
    PeltoSessionContext::closeSession();
    liveServiceCounts[type].fetch_add(1);
}

void PeltoLoginService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoLoginService::loginResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoLoginService::loginError);
}

void PeltoLoginService::loginResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    PeltoSessionContext *context = PeltoSessionContext::current();
    PeltoLoginResult *result = context ? context->processLoginResponse(replyBytes) : nullptr;
    if (!result || result->serverCode != 0) {
        errorText = result ? PeltoStatus(result->serverCode).apiCodeText(QString())
                           : tr("Internal error - Could not decode a login receipt");
        // The time refusal noted by this thread's request gave the text.
        clockRefused = result && result->serverCode == 9 && PeltoAPICodeStrings::clockRefusalNoted();
        delete result;
        abandonFirstLogin();
        finish();
        return;
    }
    context->friendFinderLimit = result->friendFinderLimit;
    upgradeAvailable = result->receiptFlag1;
    upgradeRequired = result->receiptFlag2;
    passwordChangedElsewhere = result->receiptFlag3;
    noticeText = result->receiptText;
    delete result;
    // A re-login lets the state sync manager send the pending message states
    // here, once the session has one.
    // The server's time at this boot's start, from its time just learned, is
    // kept for a start without it: the boot's tick count, which setting the
    // wall clock does not move, carries it on.
    // A re-login on the boot an account from before the identity stored
    // stores the identity too; the boot time is no longer read after this.
    const qint64 serverBoot = currentUnixTime() + peltoServerTimeOffset() - bootSeconds();
    PeltoCore::PeltoAccount *account = context->account;
    if (!relogin || account->bootId.value() != currentBootId || account->serverBootTime.load() != serverBoot) {
        account->bootId = currentBootId;
        account->serverBootTime = serverBoot;
        account->modified = true;
        account->save();
    }
    if (relogin && context->stateSyncMan) {
        // Openings whose acknowledgement failed are told to the server again.
        context->stateSyncMan->syncPending();
    }
    if (context->contactMan)
        context->contactMan->startFriendFinder();
    errorText = tr("success");
    success = true;
    finish();
}

void PeltoLoginService::loginError(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(replyBytes);
    clockRefused = !PeltoNetworkExchange::clockRefusal(reply).isEmpty();
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (sameBoot && context) {
        // The session's clock is the server's time carried on by this boot's
        // tick count from the last online login, so what is written now
        // sorts after what was written before, however the machine's clock
        // was set meanwhile (a stored offset to it would be stale then);
        // requests are signed in it too.
        const qint64 machineNow = currentUnixTime();
        const qint64 serverNow = offlineServerTime(context->account, machineNow);
        peltoSetServerTimeOffset(serverNow - machineNow);
        context->startSession(serverNow, true);
        if (context->contactMan)
            context->contactMan->startFriendFinder();
    } else if (context && currentBootId.isEmpty() && !fromBeforeTheBootIdentity(context->account)) {
        qWarning("Not starting without the server: this system tells no boot identity "
                 "(/proc/sys/kernel/random/boot_id), by which the last login's boot is known");
    }
    finish();
}
