#include "services/PeltoLoginService.h"

#include "PeltoWire.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "services/PeltoServiceGlobals.h"

#include <QFile>
#include <QSemaphore>

namespace {

constexpr int loginType = 7;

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
        errorText = PeltoStatus(context->status).statusText();
        if (!relogin)
            abandonFirstLogin();
        finish();
        return;
    }
    if (context->appIdCache.isEmpty())
        context->appIdCache = PeltoSessionContext::appId(context);
    if (context->status != 1) {
        errorText = PeltoStatus(context->status).statusText();
        if (!relogin)
            abandonFirstLogin();
        finish();
        return;
    }
    const qint64 storedBootTime = account->bootTime;
    sameBoot = qAbs(storedBootTime - currentBootTime) <= sameBootSlackSeconds;
    if (storedBootTime != currentBootTime && relogin)
        relogin = false;

    initRequest(PeltoUtil::doLoginUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoLoginService::loginResponse);
    connect(this, &PeltoService::sendError, this, &PeltoLoginService::loginError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), context->appIdCache);
    sendRequest();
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
    const bool keyFileExisted = QFile::exists(keyFilePath());
    const QString key = loadDatabaseKey(password, sid, true);
    if (key.isEmpty()) {
        sameBoot = false;
        // A key file that does not open under this password is a wrong
        // password, not a fault of the library.
        fail(keyFileExisted ? tr("Invalid password") : tr("Internal library error"));
        return false;
    }
    bool lockedOut = false;
    if (!openAndUpgradeDatabase(key, lockedOut, this)) {
        closeDatabase();
        if (!keyFileExisted) {
            // The key file just made wraps a key that does not open the
            // database; kept, it would lock out the right password.
            forgetDatabaseKey();
        }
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
    auto *context = new PeltoSessionContext(account, password, sid, &localizedStrings);
    if (context->status != 1) {
        errorText = PeltoStatus(context->status).statusText();
        delete context;
        closeDatabase();
        sameBoot = false;
        finish();
        return false;
    }
    return true;
}

void PeltoLoginService::abandonFirstLogin()
{
    sameBoot = false;
    PeltoSessionContext::discardCurrent();
    closeDatabase();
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
    PeltoLoginResult *result = context->processLoginResponse(replyBytes);
    if (!result || result->serverCode != 0) {
        errorText = result ? PeltoStatus(result->serverCode).apiCodeText(QString())
                           : tr("Internal error - Could not decode a login receipt");
        delete result;
        if (!relogin)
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
    if (relogin) {
        context->stateSyncMan->syncPending();
    } else {
        context->account->bootTime = currentBootTime;
        context->account->modified = true;
        context->account->save();
    }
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
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (sameBoot && context) {
        context->startSession(int(currentUnixTime()), true);
        context->contactMan->startFriendFinder();
    }
    finish();
}
