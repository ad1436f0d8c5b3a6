// Built with account.
// The main window's account requests: the account information behind the
// account page, the sync state, and the password change and update.

#include "mainwindow/peltoMain.h"

#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "services/PeltoAccountinfoService.h"
#include "services/PeltoChangePasswordService.h"
#include "services/PeltoSetSyncStateService.h"
#include "session/ScrSession.h"

namespace {
// Result codes of a refused password change.
constexpr int InvalidPasswordCode = 13;
constexpr int AttemptsExceededCode = 14;
} // namespace

void peltoMain::devinfoStart()
{
    auto *service = new PeltoAccountinfoService;
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::devinfoDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

// A reply that comes after a logout finds no session: the account page has
// nothing to show then, and its failure (the closed session's) nothing to
// tell; only the settings list is released.
void peltoMain::devinfoDone(PeltoService *svc)
{
    const bool success = svc->success;
    const QString errorText = svc->errorText;
    PeltoService::release(svc);
    PeltoSessionContext *session = PeltoSessionContext::current();
    if (success) {
        if (session)
            sessionScreen->showAccountPage(session);
    } else if (loggedIn) {
        showMessage(errorText);
    }
    emit sessionScreen->switchSettingsPageCompleted();
}

void peltoMain::syncStateStart(bool enabled)
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context || !context->accountInfo)
        return;
    auto *service = new PeltoSetSyncStateService(enabled, context->accountInfo, context->appIdCache);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::syncStateDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::syncStateDone(PeltoService *svc)
{
    const bool success = svc->success;
    const QString errorText = svc->errorText;
    PeltoService::release(svc);
    if (!loggedIn)
        return;
    PeltoSessionContext *session = PeltoSessionContext::current();
    if (!success)
        showMessage(errorText);
    else if (session)
        sessionScreen->showAccountPage(session);
}

void peltoMain::slotChangePasswordShow()
{
    PeltoSessionContext *session = PeltoSessionContext::current();
    sessionScreen->showChangePasswordPage(session);
    emit sessionScreen->switchAllowBlockListCompleted();
}

// The same password never goes to the server: the local database tells
// whether the old one was right, so the user hears which mistake it was. A
// wrong old password is refused by the core before anything is sent; it
// counts as the server's refusal would, so the attempts stay limited.
void peltoMain::changePasswordStart(const QString &oldPassword, const QString &newPassword)
{
    const bool oldCorrect = checkDatabasePassword(oldPassword, PeltoUtil::userSidString());
    if (oldPassword == newPassword) {
        emit signalChangePasswordCompleted(false,
                                           oldCorrect ? tr("The new password must be different from the old password")
                                                      : tr("Invalid password"),
                                           false);
        return;
    }
    if (!oldCorrect) {
        completePasswordChange(false, tr("Invalid password"), InvalidPasswordCode);
        return;
    }
    auto *service = new PeltoChangePasswordService(oldPassword, newPassword);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::slotChangePasswordDone,
            Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::updatePasswordStart(const QString &newPassword)
{
    auto *service = PeltoChangePasswordService::PeltoChangePasswordServiceFromOtherDevice(newPassword);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::slotChangePasswordDone,
            Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::slotChangePasswordDone(PeltoService *svc)
{
    auto *service = static_cast<PeltoChangePasswordService *>(svc);
    const bool success = service->success;
    const QString message = service->errorText;
    const int code = service->resultCode;
    PeltoService::release(svc);
    // The saved password is the old one now.
    if (success)
        removePasswordCache();
    completePasswordChange(success, message, code);
}

// Refused passwords count with the rejected logins; the third in a row, or
// the server's own verdict, ends the session.
void peltoMain::completePasswordChange(bool success, const QString &message, int code)
{
    int count = 0;
    if (!success && (code == InvalidPasswordCode || code == AttemptsExceededCode)) {
        count = settings.failedLoginAttempts() + 1;
        settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), count);
        settings.sync();
    } else if (success && code != AttemptsExceededCode) {
        settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 0);
        settings.sync();
    }
    if (count > 2 || code == AttemptsExceededCode)
        emit signalChangePasswordCompleted(success, tr("Invalid password attempts has been exceeded"), true);
    else
        emit signalChangePasswordCompleted(success, message, false);
}

void peltoMain::initiateUpdatePassword()
{
    auto *service = new PeltoAccountinfoService;
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::slotUpdatePasswordShow,
            Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::slotUpdatePasswordShow(PeltoService *svc)
{
    const bool success = svc->success;
    const QString errorText = svc->errorText;
    PeltoService::release(svc);
    PeltoSessionContext *session = PeltoSessionContext::current();
    if (!success) {
        // After a logout the failure is the closed session's: nothing to tell.
        if (loggedIn)
            showMessage(errorText);
    } else if (session) {
        sessionScreen->showUpdatePasswordPage(session);
        emit sessionScreen->switchAllowBlockListCompleted();
    }
}
