/*
 * Runs a user validation as a three-step exchange with the core: begin it, fetch the request text
 * to post, then hand the server's reply back for decoding. validationId ties the steps together,
 * and updateMode decides whether the input is a list of users or a search text. The decoded
 * entries become results, which in update mode are first matched by position to the input users
 * and then thinned of dropped entries. Failures before sending, in the reply and in transport are
 * told apart by resultCode.
 */
#include "services/PeltoUserValidatorService.h"

#include <QNetworkReply>

#include "PeltoWire.h"
#include "app/PeltoAPICodeStrings.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoUser.h"
#include "services/PeltoServiceGlobals.h"

namespace {

// The core's entry status of a user the server does not hand out.
constexpr qint32 droppedEntryStatus = 27;

} // namespace

PeltoUserValidatorService::PeltoUserValidatorService(const QList<PeltoCore::PeltoUser *> &users_,
                                                     const QString &appId_)
    : PeltoService(requestTimeoutMs)
    , users(users_)
    , appId(appId_)
{
    type = 4;
    // The object's address written as a decimal number, so two validators alive at the same time
    // cannot share an ID. An address of 0x1000 would give "4096".
    validationId = QString::number(qint64(quintptr(this)));
}

PeltoUserValidatorService::PeltoUserValidatorService(const QString &searchText_, qint32 searchKind_,
                                                     const QString &appId_)
    : PeltoService(requestTimeoutMs)
    , searchText(searchText_)
    , searchKind(searchKind_)
    , updateMode(false)
    , appId(appId_)
{
    type = 4;
    validationId = QString::number(qint64(quintptr(this)));
}

PeltoUserValidatorService::~PeltoUserValidatorService()
{
    // Deletes the entries but not the users they point to, which belong to the user cache.
    qDeleteAll(results);
}

bool PeltoUserValidatorService::beginValidation()
{
    CFStringRef idCF = cfStringFromString(validationId);
    int32_t st = 0;
    if (updateMode) {
        CFMutableArrayRef array = PeltoCore::PeltoUser::toUserStorageArray(users, true, false);
        // Without an array the core is not called and st stays 0, so the validation counts as not
        // begun.
        if (array) {
            st = activeSessionBeginUserValidationUpdate(activeSessionHandle(), array, idCF, updateFlag);
            PeltoUserStorageFreeArray(array);
        }
    } else {
        CFStringRef textCF = cfStringFromString(searchText);
        // The core counts kinds from 1 (user ID, e-mail, phone); ours from 0,
        // and an invalid entry is searched as a user ID.
        const int coreKind = searchKind == 1 ? 2 : searchKind == 2 ? 3 : 1;
        CFNumberRef kindCF = numberFromInt(coreKind);
        st = activeSessionBeginUserValidationSearch(activeSessionHandle(), textCF, kindCF, idCF);
        releaseCFValues({textCF, kindCF});
    }
    releaseCFValues({idCF});
    return st == 1;
}

QString PeltoUserValidatorService::requestText()
{
    // The text is fetched from the core once and kept. A failed fetch leaves request empty, so a
    // later call would ask again, and serviceExecute reads the empty text as a failure.
    if (request.isEmpty()) {
        CFStringRef idCF = cfStringFromString(validationId);
        int32_t st = 0;
        const QString text =
            stringFromCFString(activeSessionGetUserValidationString(activeSessionHandle(), idCF, &st), true);
        releaseCFValues({idCF});
        if (st == 1)
            request = text;
    }
    return request;
}

void PeltoUserValidatorService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    // Its answer makes users in the session's cache: the close waits for it,
    // or it finds the close begun and asks nothing.
    if (!beginSessionWork() || !beginValidation() || requestText().isEmpty()) {
        // The three conditions above are tested in order and stop at the first failure: the core
        // is not asked to begin once the session's close has started, and no text is fetched for a
        // validation that did not begin.
        resultCode = -9;
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::getUserInfoUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoUserValidatorService::validatorResponse);
    connect(this, &PeltoService::sendError, this, &PeltoUserValidatorService::validatorError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), appId);
    sendRequest();
}

void PeltoUserValidatorService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoUserValidatorService::validatorResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoUserValidatorService::validatorError);
}

void PeltoUserValidatorService::takeResults(CFMutableArrayRef array)
{
    QList<ValidatedUser *> fresh;
    const CFIndex count = array ? CFArrayGetCount(array) : 0;
    for (CFIndex i = 0; i < count; ++i) {
        const auto *entry = static_cast<const PeltoUserValidatorResult *>(CFArrayGetValueAtIndex(array, i));
        // An entry is made even for a null array element, with no user and status 0. Skipping it
        // would shift the later positions, which validatorResponse matches to the input users.
        auto *validated = new ValidatedUser;
        if (entry) {
            validated->user = entry->storage ? PeltoCore::PeltoUser::fromStorageReplacingApps(entry->storage) : nullptr;
            validated->status = entry->status;
        }
        fresh.append(validated);
    }
    // The new list is complete before the old entries are deleted, so results is replaced as a
    // whole.
    qDeleteAll(results);
    results = fresh;
}

void PeltoUserValidatorService::validatorResponse(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    CFStringRef idCF = cfStringFromString(validationId);
    CFDataRef replyCF = cfDataFromByteArray(bytes);
    int32_t st = 0, code = 0;
    CFMutableArrayRef array = peltoUserValidationResults(activeSessionHandle(), idCF, replyCF, &st, &code);
    releaseCFValues({idCF, replyCF});
    resultCode = code;
    // The results must be taken before the array is freed, because takeResults reads the storage
    // inside its entries.
    takeResults(array);
    if (array)
        freePeltoUserValidatorResultArray(array);
    // Both values must be good: a server code of 0 with a core status other than 1 is still a
    // failure. The results taken above stay available in that case.
    if (resultCode != 0 || st != 1) {
        errorText = PeltoStatus(resultCode).apiCodeText(QString());
        // Code 9 alone does not set this; a clock refusal must also have been noted.
        clockRefused = resultCode == 9 && PeltoAPICodeStrings::clockRefusalNoted();
        emit serviceExecuted(this);
        return;
    }
    success = true;
    // Positions are matched to the input users before dropped entries go,
    // so no entry takes another's user.
    for (int i = 0; updateMode && i < results.size() && i < users.size(); ++i) {
        // Fills in the requested user where the entry carried none. With three users and no
        // storage in the second entry, results.at(1) gets users.at(1).
        if (!results.at(i)->user)
            results.at(i)->user = users.at(i);
    }
    // Runs from the end because takeAt moves later entries down. With statuses 0, 27, 27 it
    // removes index 2, then index 1, and keeps index 0; counting upwards would skip the second 27.
    for (int i = results.size() - 1; i >= 0; --i) {
        if (results.at(i)->status == droppedEntryStatus)
            delete results.takeAt(i);
    }
    // A search that leaves exactly one usable user also puts it in users, where an update has its
    // input. With two matches or none, users stays unchanged and results alone tells the outcome.
    if (!updateMode && results.size() == 1 && results.first()->user)
        users.append(results.first()->user);
    emit serviceExecuted(this);
}

void PeltoUserValidatorService::validatorError(QNetworkReply *reply, QByteArray data)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(data);
    // Keeps a transport failure distinct from the -9 of a request that was not sent. results is
    // not touched here.
    resultCode = -100;
    emit serviceExecuted(this);
}
