// Built with account.
#include "session/ScrSession.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "forms/ui_ScrSession.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/MenuDevice.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/PeltoAccountPage.h"
#include "session/PeltoChangePasswordPage.h"
#include "session/PeltoUpdatePasswordPage.h"

namespace {
// Role of the confirming button; the refusing one has role 2.
constexpr int Confirm = 1;
constexpr int Refuse = 2;
constexpr int BoxWidth = 420;
} // namespace

// Wires both password pages to the main window. Call it once per screen: apart from the queued
// handlers made on submit, these connections are not unique, so a second call would start each
// password request twice.
void ScrSession::connectPasswordPages()
{
    PeltoChangePasswordPage *change = ui->passwordPage;
    PeltoUpdatePasswordPage *update = ui->updatePasswordPage;
    connect(change, &PeltoChangePasswordPage::signalBack, main, &SessionScreenHost::devinfoStart);
    connect(change, &PeltoChangePasswordPage::signalChgPwdCancelButtonClicked, [this] { main->devinfoStart(); });
    connect(change, &PeltoChangePasswordPage::signalChgPwdSubmitButtonClicked,
            [this](const QString &oldPw, const QString &newPw) { startPasswordChange(oldPw, newPw); });
    connect(ui->accountPage, &PeltoAccountPage::signalChangePassword, main, &SessionScreenHost::slotChangePasswordShow);
    // No edit has reached the page yet, so the meter and the submit button are brought to their
    // starting state by hand.
    change->updateStrengthMeter();
    change->updateSubmitEnabled();
    connect(update, &PeltoUpdatePasswordPage::signalUpdPwdCancelButton, [this] { main->devinfoStart(); });
    connect(update, &PeltoUpdatePasswordPage::signalUpdPwdSubmitButton,
            [this](const QString &entered) { startPasswordUpdate(entered); });
    // Queued, so slotInitiateUpdatePassword runs from the event loop once the main window has
    // finished emitting, not in the middle of its work.
    updatePasswordPrompt = connect(main, &SessionScreenHost::signalPasswordChangeReceived, this,
                                   &ScrSession::slotInitiateUpdatePassword, Qt::QueuedConnection);
}

// The main window may answer before changePasswordStart returns; the queued
// connection made first catches that answer too.
void ScrSession::startPasswordChange(const QString &oldPw, const QString &newPw)
{
    // The unique flag keeps repeated submits from piling up: two submits before an answer still
    // give one handler call per answer.
    connect(main, &SessionScreenHost::signalChangePasswordCompleted, this, &ScrSession::slotChangePasswordResponseHandler,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    main->changePasswordStart(oldPw, newPw);
}

void ScrSession::startPasswordUpdate(const QString &entered)
{
    // An entry that fails this check goes no further: nothing is sent, no answer handler is
    // connected, and the page stays open for another try.
    if (!PeltoUtil::isValidPassword(entered)) {
        showError(tr("Invalid password."));
        return;
    }
    main->updatePasswordStart(entered);
    connect(main, &SessionScreenHost::signalChangePasswordCompleted, this, &ScrSession::slotUpdatePasswordResponseHandler,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// Answers one request made by startPasswordChange. A success leads to the device info page; a
// failure leaves the user on the page to try again, unless forceLogout is set.
void ScrSession::slotChangePasswordResponseHandler(bool success, QString message, bool forceLogout)
{
    // The update page waits on the same signal, so this handler removes itself first. Left
    // connected, it would also react to the answer of a later password update. It also has to
    // happen before exec, which runs an event loop of its own.
    disconnect(main, &SessionScreenHost::signalChangePasswordCompleted, this,
               &ScrSession::slotChangePasswordResponseHandler);
    auto *box = new peltoMessageBox(this, 0, BoxWidth);
    if (success) {
        box->setTitle(tr("Success!"));
        box->setText(ui->accountPage->hasDevices()
                         ? tr("Your password has been changed.\nPlease update your other devices promptly")
                         : tr("Your password has been changed."),
                     Qt::PlainText);
    } else {
        box->setTitle(tr("Notice"));
        // Plain text, so characters such as < in the message are shown as they are and not read as
        // markup.
        box->setText(message, Qt::PlainText);
    }
    box->addButton(tr("&OK"), Confirm);
    box->exec();
    // Acted on only after the box is closed, so the user has seen the reason before a logout takes
    // the screen away.
    if (success)
        main->devinfoStart();
    else if (forceLogout)
        main->logout(false, PeltoUtil::logoff_t(0));
}

// The counterpart for startPasswordUpdate. The signal also carries a forceLogout value, but Qt
// lets a slot take fewer arguments, and this one does not act on it.
void ScrSession::slotUpdatePasswordResponseHandler(bool success, QString message)
{
    disconnect(main, &SessionScreenHost::signalChangePasswordCompleted, this,
               &ScrSession::slotUpdatePasswordResponseHandler);
    if (!success) {
        showError(message);
        return;
    }
    auto *box = new peltoMessageBox(this, 0, BoxWidth);
    box->setTitle(tr("Success!"));
    box->setText(tr("Your password has been updated on this device."), Qt::PlainText);
    box->addButton(tr("&OK"), Confirm);
    box->exec();
    main->devinfoStart();
}

// Chooses between two actions: the user's own device is reset through cancelAccount, another one
// is suspended. Rows without a device behind them are ignored.
void ScrSession::onDeviceClicked(MenuDevice *item)
{
    if (!item || !item->device)
        return;
    if (item->thisDevice) {
        auto *box = new peltoMessageBox(this, 0, BoxWidth);
        box->setTitle(tr("Are you sure?"));
        box->setText(tr("Resetting Pelto removes all conversations and preferences on your device. You cannot "
                        "receive messages sent to you unless you log in to this device again. This will "
                        "<b>not</b> terminate your Pelto account."),
                     Qt::RichText);
        box->addButton(tr("&Reset Now"), Confirm);
        box->addButton(tr("&Cancel"), Refuse);
        if (box->exec() == Confirm)
            main->cancelAccount();
        return;
    }
    // A device with its flag set gets a message and no question, so suspend is not requested for
    // it again.
    if (item->device->flag) {
        showError(tr("Already suspended"));
        return;
    }
    auto *box = new peltoMessageBox(this, 0, BoxWidth);
    // The detail text belongs to the device, so it is shown as plain text and cannot change the
    // look of the question.
    box->setText(tr("Suspend %1 from your account?").arg(item->device->detail), Qt::PlainText);
    box->addButton(tr("&Yes"), Confirm);
    box->addButton(tr("&No"), Refuse);
    if (box->exec() == Confirm)
        main->suspend(item->device);
}

// Asks twice, first for consent and then for the password, and calls terminateStart only if both
// boxes end with role 2 and the password is not empty.
void ScrSession::onTerminate()
{
    QString userName;
    if (PeltoSessionContext *context = PeltoSessionContext::current()) {
        userName = context->userNameCache;
    }
    auto *warning = new peltoMessageBox(this, 0, BoxWidth);
    warning->setTitle(QStringLiteral("Warning!"));
    // The text needs rich text for its line breaks and bold part, so the name is escaped: a name
    // like a<b would otherwise be parsed as a tag.
    warning->setText(tr("Pelto ID \"%1\" will be terminated.<br/><b>It cannot be reused.</b><br/>Contacts and "
                        "conversations will be gone forever. Terminate anyway?")
                         .arg(userName.toHtmlEscaped()),
                     Qt::RichText);
    // The roles are the other way round in both boxes here: No and Cancel carry Confirm (1), while
    // Yes and Terminate carry Refuse (2). Hence the test for Refuse to go on, so go by the labels
    // when changing this.
    warning->addButton(tr("&No"), Confirm);
    warning->addButton(tr("&Yes"), Refuse);
    if (warning->exec() != Refuse)
        return;

    auto *confirm = new peltoMessageBox(this, 1, BoxWidth);
    confirm->setTitle(QStringLiteral("Terminate Pelto account"));
    confirm->setText(tr("Enter your password to confirm.\nThis cannot be undone."), Qt::PlainText);
    confirm->addButton(tr("&Cancel"), Confirm);
    confirm->addButton(tr("&Terminate"), Refuse);
    const int role = confirm->exec();
    // The box deletes itself only at the next return to the event loop.
    QString password = confirm->passwordEdit.text();
    // Because the box outlives this call, its edit field is emptied as soon as the password has
    // been copied out.
    confirm->passwordEdit.clear();
    if (role != Refuse) {
        // The local copy is wiped on the cancel path too, since the user may have typed a password
        // before cancelling.
        wipeString(password);
        return;
    }
    if (password.isEmpty()) {
        showError(tr("no password entered"));
        return;
    }
    // The wipe has to follow this call, which still needs the text.
    main->terminateStart(password);
    wipeString(password);
}

// Only a Yes sends the new setting. Any other way out of the box goes back to the device info page
// without a change.
void ScrSession::onMultipleDevices(bool enabled)
{
    auto *box = new peltoMessageBox(this, 0, BoxWidth);
    box->setText(enabled ? tr("Allow multiple devices to use this Pelto Id?")
                         : tr("Suspend all other devices using this Pelto Id?"),
                 Qt::PlainText);
    box->addButton(tr("&Yes"), Confirm);
    box->addButton(tr("&No"), Refuse);
    if (box->exec() == Confirm)
        main->syncStateStart(enabled);
    else
        main->devinfoStart();
}

void ScrSession::prepareAccountPage(PeltoSessionContext *context)
{
    if (!context)
        return;
    ui->accountPage->setDevices(context->accountInfo, context->appIdCache);
}

// Without a context the user name already on the page is kept, but the page is still reset. The
// reset depends on the account page's devices, so prepareAccountPage should have run for the
// current account first.
void ScrSession::prepareChangePasswordPage(PeltoSessionContext *context)
{
    if (context) {
        ui->passwordPage->userName = context->userNameCache;
    }
    ui->passwordPage->reset(ui->accountPage->hasDevices());
}

void ScrSession::prepareUpdatePasswordPage()
{
    ui->updatePasswordPage->reset();
}
