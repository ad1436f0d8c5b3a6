// Built with account.
// The main window's account requests: the account information behind the
// account page, the sync state, and the password change and update.

#include "peltoMain.h"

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
// Reported as exceeded whatever the local count of failures says.
constexpr int AttemptsExceededCode = 14;
} // namespace

// Asks for the account information and leaves showing the page to devinfoDone. The signal is
// connected before the service is submitted, so its end cannot be missed, and the queued
// connection runs the slot from this object's event loop.
void peltoMain::devinfoStart()
{
    auto *service = new PeltoAccountinfoService;
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::devinfoDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

// A reply that comes after a logout finds no session: the account page has
// nothing to show then, and only the settings list is released.
void peltoMain::devinfoDone(PeltoService *svc)
{
    // The outcome is copied out first because the service must not be read after its release.
    const bool success = svc->success;
    const QString errorText = svc->errorText;
    PeltoService::release(svc);
    PeltoSessionContext *session = PeltoSessionContext::current();
    if (success) {
        if (session)
            sessionScreen->showAccountPage(session);
    } else {
        showMessage(errorText);
    }
    // Emitted after success, failure and a missing session alike, so the settings list does not
    // stay waiting.
    emit sessionScreen->switchSettingsPageCompleted();
}

void peltoMain::syncStateStart(bool enabled)
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    // Without a session or its account information the request is dropped without a message.
    if (!context || !context->accountInfo)
        return;
    // The app id is worked out on first use and kept in the session context for later calls.
    if (context->appIdCache.isEmpty())
        context->appIdCache = PeltoSessionContext::appId(&context->status);
    auto *service = new PeltoSetSyncStateService(enabled, context->accountInfo, context->appIdCache);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::syncStateDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::syncStateDone(PeltoService *svc)
{
    const bool success = svc->success;
    const QString errorText = svc->errorText;
    PeltoService::release(svc);
    // The service has already been released at this point, so a reply that arrives after a logout
    // still gives it back and shows nothing.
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
// whether the old one was right, so the user hears which mistake it was.
void peltoMain::changePasswordStart(const QString &oldPassword, const QString &newPassword)
{
    if (oldPassword == newPassword) {
        const bool correct = checkDatabasePassword(oldPassword, PeltoUtil::userSidString());
        // This path leaves the stored count of failed attempts alone, even when the old password
        // was wrong, and the last argument false says the attempts are not used up.
        emit signalChangePasswordCompleted(false,
                                           correct ? tr("The new password must be different from the old password")
                                                   : tr("Invalid password"),
                                           false);
        return;
    }
    auto *service = new PeltoChangePasswordService(oldPassword, newPassword);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::slotChangePasswordDone,
            Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::updatePasswordStart(const QString &newPassword)
{
    // This path takes no old password. It ends in the same slot as changePasswordStart, so its
    // result goes through the same attempt counting and password cache removal.
    auto *service = PeltoChangePasswordService::PeltoChangePasswordServiceFromOtherDevice(newPassword);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::slotChangePasswordDone,
            Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::slotChangePasswordDone(PeltoService *svc)
{
    // The cast holds because changePasswordStart and updatePasswordStart both connect a
    // PeltoChangePasswordService to this slot.
    auto *service = static_cast<PeltoChangePasswordService *>(svc);
    const bool success = service->success;
    const QString message = service->errorText;
    const int code = service->resultCode;
    PeltoService::release(svc);
    // The saved password is the old one now.
    if (success)
        removePasswordCache();

    // Stays 0 unless this reply is a refusal that counts, so another kind of failure shows its own
    // message and leaves the stored count as it was.
    int count = 0;
    if (!success && (code == InvalidPasswordCode || code == AttemptsExceededCode)) {
        // The count is kept in the settings and synced at once, so it carries over to the next run
        // of the program.
        count = settings.failedLoginAttempts() + 1;
        settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), count);
        settings.sync();
    } else if (success && code != AttemptsExceededCode) {
        // A successful change starts the count again from zero.
        settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 0);
        settings.sync();
    }
    // With 1 stored, a wrong password makes the count 2 and the service's own text is shown; with
    // 2 stored it becomes 3 and the attempts are reported as exceeded, with true as the last
    // argument. The exceeded code gives that report at any count.
    if (count > 2 || code == AttemptsExceededCode)
        emit signalChangePasswordCompleted(success, tr("Invalid password attempts has been exceeded"), true);
    else
        emit signalChangePasswordCompleted(success, message, false);
}

void peltoMain::initiateUpdatePassword()
{
    // Uses the same service as devinfoStart, but its end opens the password update page instead of
    // the account page.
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
    if (!success)
        showMessage(errorText);
    else if (session)
        sessionScreen->showUpdatePasswordPage(session);
    // Sent on every path, including a failure or a session that has ended, so whoever waits for
    // the page switch is told.
    emit sessionScreen->switchAllowBlockListCompleted();
}
