#include "services/PeltoRegistrationService.h"

#include "app/PeltoCoreBridge.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoKeyPair.h"
#include "db/PeltoMessageWrappers.h"
#include "services/PeltoServiceGlobals.h"

#include "PeltoWire.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

PeltoRegistrationHandle registrationHandle = 0;

namespace {

// Guards registrationHandle: a constructor in the requester's thread and a
// destructor in the reaper's thread may both reach it.
QMutex registrationGuard;

// The server code whose text a failed update or check step reports.
constexpr int validationErrorCode = PeltoWire::Code::ValidationError;
// The server knows an older app of this user; registration goes on.
constexpr int registrationContinues = PeltoWire::Code::RegistrationContinue;

// The registration that last took up each key file: a registration made
// later for the same name uses the file that an earlier, failed one made,
// and the earlier one's clean-up must leave it. Guarded by registrationGuard.
QHash<QString, const PeltoRegistrationService *> keyFileUsers;

// The bytes of a key file; empty when it cannot be read.
QByteArray readOwnKeyFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

RegistrationResult::~RegistrationResult()
{
    delete account;
    delete keyPair;
}

PeltoRegistrationService::PeltoRegistrationService(const QString &userId, const QString &password,
                                                   const QString &sidText, const QString &deviceName,
                                                   bool existingAccount)
    : PeltoService(requestTimeoutMs)
    , sidText(sidText)
{
    ownsLocalFiles = !databaseFileExists();
    ownDatabasePath = databaseFilePath();
    ownKeyPath = keyFilePath();
    // With an account already here its key file is left exactly as it is;
    // the execution refuses such a registration.
    const QString key = ownsLocalFiles ? loadDatabaseKey(password, sidText, false) : QString();
    if (ownsLocalFiles) {
        ownKeyText = key;
        ownKeyFileContent = readOwnKeyFile(ownKeyPath);
        QMutexLocker lock(&registrationGuard);
        keyFileUsers.insert(ownKeyPath, this);
    }

    registration = new RegistrationState;
    registration->existingAccount = existingAccount;

    QMutexLocker lock(&registrationGuard);
    peltoCloseRegistration(&registrationHandle);
    CFStringRef sidValue = cfStringFromString(sidText);
    CFStringRef keyValue = cfStringFromString(key);
    registration->status = peltoInitRegistrationWithPasshash(&registrationHandle, sidValue, keyValue,
                                                             existingAccount ? 1 : 0);
    releaseCFValues({sidValue, keyValue});
    ownHandle = registrationHandle;
    if (registration->status != 1)
        return;
    if (PeltoUtil::isValidPeltoId(userId))
        registration->userId = userId.toLower();
    if (password.length() > 3)
        registration->password = password;
    registration->deviceName = deviceName;
    // The account's other devices list this one by its name and the system
    // it runs on.
    registration->platform = PeltoUtil::platformName;
}

PeltoRegistrationService::~PeltoRegistrationService()
{
    // One that failed took its files back when it reported; this is for one
    // that never ran.
    if (success) {
        QMutexLocker lock(&registrationGuard);
        if (keyFileUsers.value(ownKeyPath) == this)
            keyFileUsers.remove(ownKeyPath);
    } else {
        dropOwnFiles();
    }
    if (registration) {
        closeCoreRegistration();
        delete registration;
    }
    delete registrationResult;
}

void PeltoRegistrationService::dropOwnFiles()
{
    bool stillOwnsFiles = false;
    {
        QMutexLocker lock(&registrationGuard);
        stillOwnsFiles = ownsLocalFiles && keyFileUsers.value(ownKeyPath) == this;
        if (stillOwnsFiles)
            keyFileUsers.remove(ownKeyPath);
    }
    if (stillOwnsFiles)
        removeOwnFiles();
}

// Only what this registration made goes: its half-made database and its key
// file, by the paths it had when it was made. An account that was here
// before, or that another login or registration made current since, is
// never touched. The key held for the process is forgotten only while it is
// still this registration's.
void PeltoRegistrationService::removeOwnFiles()
{
    if (createdDatabase)
        QFile::remove(ownDatabasePath);
    if (!ownKeyFileContent.isEmpty() && readOwnKeyFile(ownKeyPath) == ownKeyFileContent)
        QFile::remove(ownKeyPath);
    if (!ownKeyText.isEmpty() && databaseKeyText == ownKeyText)
        databaseKeyText = QString();
}

void PeltoRegistrationService::closeCoreRegistration()
{
    // A later registration may have replaced this one's; that one stays open.
    QMutexLocker lock(&registrationGuard);
    if (ownHandle != 0 && registrationHandle == ownHandle)
        peltoCloseRegistration(&registrationHandle);
    ownHandle = 0;
}

void PeltoRegistrationService::finish()
{
    if (!success)
        dropOwnFiles();
    emit serviceExecuted(this);
}

void PeltoRegistrationService::failAndClose(const QString &text)
{
    errorText = text;
    closeCoreRegistration();
    finish();
}

void PeltoRegistrationService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    if (!registration) {
        errorText = tr("no registration context");
        finish();
        return;
    }
    if (databaseFileExists()) {
        failAndClose(tr("cannot register if there is an existing account"));
        return;
    }
    RegistrationState &state = *registration;
    if (state.status != 1) {
        failAndClose(PeltoStatus(state.status).statusText());
        return;
    }
    const QString validationError = PeltoStatus(validationErrorCode).apiCodeText(QString());
    CFStringRef userValue = cfStringFromString(state.userId);
    CFStringRef passwordValue = cfStringFromString(state.password);
    CFStringRef platformValue = cfStringFromString(state.platform);
    CFStringRef deviceValue = cfStringFromString(state.deviceName);
    state.status = peltoUpdateRegistration(ownHandle, userValue, passwordValue, platformValue, deviceValue);
    releaseCFValues({userValue, passwordValue, platformValue, deviceValue});
    if (state.status != 1) {
        failAndClose(validationError);
        return;
    }
    int status = 1;
    const QString checkText = stringFromCFString(peltoCheckRegistrationString(ownHandle, &status), true);
    state.status = status;
    if (state.status != 1) {
        failAndClose(validationError);
        return;
    }
    initRequest(PeltoUtil::registerUserCheckUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoRegistrationService::regCheckSuccess);
    connect(this, &PeltoService::sendError, this, &PeltoRegistrationService::regCheckFailure);
    // No "json_id": the installation has no app ID before it is registered.
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), checkText);
    sendRequest();
}

void PeltoRegistrationService::disconnectCheckPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoRegistrationService::regCheckSuccess);
    disconnect(this, &PeltoService::sendError, this, &PeltoRegistrationService::regCheckFailure);
}

void PeltoRegistrationService::disconnectRegisterPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoRegistrationService::regResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoRegistrationService::regResponseFailure);
}

static int registrationResultCode(const QByteArray &bytes)
{
    CFDataRef data = cfDataFromByteArray(bytes);
    const int code = peltoRegistrationProcessResult(data);
    releaseCFValues({data});
    return code;
}

void PeltoRegistrationService::regCheckSuccess(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectCheckPair();
    const int code = registrationResultCode(replyBytes);
    if (code != 0 && code != registrationContinues) {
        failAndClose(PeltoStatus(code).apiCodeText(QString()));
        return;
    }
    RegistrationState &state = *registration;
    if (state.result) {
        failAndClose(PeltoStatus(state.status).statusText());
        return;
    }
    {
        QMutexLocker lock(&registrationGuard);
        if (registrationHandle == ownHandle && ownHandle != 0) {
            registrationResult = commitRegistration(&state);
        } else {
            state.status = PELTO_ERR_NO_REGISTRATION;
        }
    }
    state.result = registrationResult;
    if (!registrationResult || state.status != 1) {
        failAndClose(PeltoStatus(state.status).statusText());
        return;
    }
    if (state.existingAccount) {
        registrationResult->account->isNewUser = false;
        registrationResult->account->wasSynced = true;
    }
    initRequest(PeltoUtil::registerUserUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoRegistrationService::regResponse);
    connect(this, &PeltoService::sendError, this, &PeltoRegistrationService::regResponseFailure);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), registrationResult->requestText);
    sendRequest();
}

RegistrationResult *PeltoRegistrationService::commitRegistration(RegistrationState *state)
{
    int status = 1;
    PeltoRegReceipt *receipt = peltoCommitRegistration(registrationHandle, &status);
    state->status = status;
    if (!receipt)
        return nullptr;
    auto *result = new RegistrationResult;
    auto *account = new PeltoCore::PeltoAccount;
    account->userName = byteArrayFromCFData(receipt->userName, false);
    account->appID = byteArrayFromCFData(receipt->appID, false);
    account->wsSeed = byteArrayFromCFData(receipt->wsSeed, false);
    account->privateKey = byteArrayFromCFData(receipt->privateKey, false);
    account->ePrivateKey = byteArrayFromCFData(receipt->ePrivateKey, false);
    account->ePrivateKeyMig = true;
    account->lastAPID = cfNumberToLong(receipt->lastAPID, false);
    account->userSigningKey = byteArrayFromCFData(receipt->userSigningKey, false);
    account->isNewUser = true;
    account->modified = true;
    result->account = account;
    result->requestText = stringFromCFString(receipt->requestText, false);
    if (receipt->keys && CFArrayGetCount(receipt->keys) > 0) {
        const auto *first = static_cast<const PeltoKeyRecord *>(CFArrayGetValueAtIndex(receipt->keys, 0));
        result->keyPair = keyPairFromCoreKey(first, true);
    }
    freePeltoRegReceipt(&receipt);
    return result;
}

void PeltoRegistrationService::regResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectRegisterPair();
    const int code = registrationResultCode(replyBytes);
    if (code != 0) {
        errorText = PeltoStatus(code).apiCodeText(QString());
        finish();
        return;
    }
    const QString key = loadDatabaseKey(registration->password, sidText, false);
    bool lockedOut = false;
    const bool existedBefore = databaseFileExists();
    if (!openAndUpgradeDatabase(key, lockedOut, this)) {
        createdDatabase = !existedBefore && databaseFileExists();
        closeDatabase();
        errorText = lockedOut ? tr("Unable to lock database") : tr("There was a problem initializing the database");
        finish();
        return;
    }
    createdDatabase = !existedBefore;
    if (storeAccount())
        success = true;
    else
        errorText = tr("There was a problem initializing the database");
    closeDatabase();
    finish();
}

bool PeltoRegistrationService::storeAccount()
{
    PeltoCore::PeltoAccount *account = registrationResult->account;
    PeltoCore::PeltoKeyPair *keyPair = registrationResult->keyPair;
    // Without its first key pair the account could not receive a message.
    if (!keyPair)
        return false;
    account->save();
    if (account->saveFailed || account->id < 0)
        return false;
    keyPair->save();
    return !keyPair->saveFailed;
}

void PeltoRegistrationService::regCheckFailure(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    success = false;
    errorText = errorBytesText(replyBytes);
    disconnectCheckPair();
    finish();
}

void PeltoRegistrationService::regResponseFailure(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    success = false;
    errorText = errorBytesText(replyBytes);
    disconnectRegisterPair();
    finish();
}
