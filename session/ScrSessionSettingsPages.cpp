// Built with pages.
#include "session/ScrSession.h"

#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "forms/ui_ScrSession.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/PeltoAutoLogoutPage.h"
#include "session/PeltoBlockListPage.h"
#include "session/PeltoDefaultDestructionPage.h"
#include "session/PeltoIDConnectionsPage.h"
#include "session/PeltoPrivacySupportPage.h"
#include "session/PeltoShredderPage.h"

// --- Auto logout -----------------------------------------------------------------------

// Turning the inactivity logout off needs the password; without it the page
// and the setting go back to the previous interval.
void ScrSession::setAutolock(int value, int previousVal)
{
    if (value != 0) {
        main->setAutologoff(ulong(value));
        return;
    }
    auto *box = new peltoMessageBox(this, 1, 420);
    box->setTitle(tr("Never Auto Logout?"));
    box->setText(tr("Enter your password to confirm.\n"), Qt::PlainText);
    box->addButton(tr("&Cancel"), 1);
    box->addButton(tr("&Apply"), 2);
    const int role = box->exec();
    // exec blocks until the box closes, and the box object still exists afterwards, so the field
    // can be read here.
    const QString password = box->passwordEdit.text();
    // Role 2 is the Apply button added above; any other result counts as a cancel.
    if (role != 2) {
        ui->autolockPage->setAutoLogoutTime(previousVal);
        return;
    }
    // An empty password is turned down before the database check, so it gets a message of its own.
    if (password.isEmpty()) {
        showError(tr("No password entered."));
        ui->autolockPage->setAutoLogoutTime(previousVal);
        return;
    }
    if (!checkDatabasePassword(password, PeltoUtil::userSidString())) {
        showError(tr("Incorrect password entered."));
        ui->autolockPage->setAutoLogoutTime(previousVal);
        return;
    }
    main->setAutologoff(0);
    ui->autolockPage->setAutoLogoutTime(0);
}

// --- ID connections --------------------------------------------------------------------

void ScrSession::clearIDConnectionInputs()
{
    // The page's own leaving step doubles as the clearing of its inputs; calling it here does not
    // switch the page.
    ui->connectionsPage->pageLeft();
}

void ScrSession::prepareIDConnectionsPage(PeltoSessionContext *context)
{
    ui->connectionsPage->setConnections(context ? context->accountInfo : nullptr);
}

bool ScrSession::hasPhoneConnection(const QString &formatted) const
{
    // Expects the number as formatPhoneNumber returns it, which is how onPhoneAddSlot passes it;
    // the text is handed on unchanged.
    return ui->connectionsPage->hasConnection(formatted, PeltoIDConnectionsPage::Phone);
}

void ScrSession::enablePhoneInput()
{
    ui->connectionsPage->enablePhoneInput();
}

// Each request listens to the main window's answer for itself only: the
// ending slot disconnects first.
void ScrSession::onPhoneRemoveSlot(QString phone)
{
    // Connecting first catches an answer that arrives while setPhone is still running. When
    // setPhone returns false the connection is taken back at once. Left in place, it would react
    // to the answer of the next request, since phone and email requests share connectionDone.
    connect(main, SIGNAL(connectionDone(bool)), this, SLOT(phoneRemovedSlot(bool)));
    if (main->setPhone(phone, true))
        return;
    disconnect(main, SIGNAL(connectionDone(bool)), this, SLOT(phoneRemovedSlot(bool)));
    enablePhoneInput();
}

void ScrSession::phoneAddedSlot(bool success)
{
    disconnect(main, SIGNAL(connectionDone(bool)), this, SLOT(phoneAddedSlot(bool)));
    enablePhoneInput();
    // On failure the typed number stays in the field, so it can be sent again or corrected.
    if (!success)
        return;
    ui->connectionsPage->clearPhoneInput();
    showMessageBox(tr("A confirmation link will be sent\nto this number."), tr("OK"));
}

void ScrSession::phoneRemovedSlot(bool)
{
    disconnect(main, SIGNAL(connectionDone(bool)), this, SLOT(phoneRemovedSlot(bool)));
    // The result is ignored: the input comes back whether or not the removal succeeded.
    enablePhoneInput();
}

void ScrSession::onEmailAddSlot(QString email)
{
    bool accepted = false;
    // An empty address is refused without a message. Unlike a phone number, the address goes to
    // the duplicate check as typed, with no formatting first.
    if (email.isEmpty()) {
    } else if (!PeltoUtil::isValidEmail(email)) {
        showMessageBox(tr("Invalid email address."), tr("OK"));
    } else if (ui->connectionsPage->hasConnection(email, PeltoIDConnectionsPage::Email)) {
        showMessageBox(tr("That email address is already used!"), tr("OK"));
    } else {
        accepted = true;
    }
    // A refused address gets the input back at once; for an accepted one emailAddedSlot enables it
    // when the answer arrives.
    if (!accepted) {
        ui->connectionsPage->enableEmailInput();
        return;
    }
    connect(main, SIGNAL(connectionDone(bool)), this, SLOT(emailAddedSlot(bool)));
    main->setEmail(email, false);
}

void ScrSession::emailAddedSlot(bool success)
{
    disconnect(main, SIGNAL(connectionDone(bool)), this, SLOT(emailAddedSlot(bool)));
    ui->connectionsPage->enableEmailInput();
    if (!success)
        return;
    ui->connectionsPage->clearEmailInput();
    showMessageBox(tr("A confirmation link will be sent\nto this address."), tr("OK"));
}

void ScrSession::onEmailRemoveSlot(QString email)
{
    connect(main, SIGNAL(connectionDone(bool)), this, SLOT(emailRemovedSlot(bool)));
    main->setEmail(email, true);
}

void ScrSession::emailRemovedSlot(bool)
{
    disconnect(main, SIGNAL(connectionDone(bool)), this, SLOT(emailRemovedSlot(bool)));
    ui->connectionsPage->enableEmailInput();
}

// --- Shredder ----------------------------------------------------------------------------

void ScrSession::prepareShredderPage(PeltoSessionContext *context)
{
    // Without a session or an account the page keeps the state it last had.
    if (context && context->account)
        ui->shredderPage->setShredderState(context->account->afEnable, context->account->afSpeed);
}

void ScrSession::handleSuperShredderProgress(int percentDone)
{
    ui->shredderPage->setShredProgress(percentDone);
}

void ScrSession::shredDone(bool completed)
{
    // This runs after a shred and also, with false, whenever showShredderPage shows the page, so
    // the reset must come before the test and the announcement after it.
    ui->shredderPage->resetShredControls();
    if (!completed)
        return;
    // The box gets the host's current screen as its parent, which need not be this one when the
    // shredding ends.
    auto *box = new peltoMessageBox(main->currentScreen(), 0, 420);
    box->textLabel.setWordWrap(true);
    box->setText(tr("Secure Shredder Complete."), Qt::PlainText);
    box->addButton(tr("&Ok"), 1);
    box->exec();
}

// --- Block list ------------------------------------------------------------------------

void ScrSession::prepareBlockListPage(PeltoSessionContext *context)
{
    // The friends list marks blocked users; its rows are drawn anew.
    if (UserDelegate *delegate = friendsDelegate())
        delegate->invalidateAllRows();
    ui->blocklistPage->setPrivacyList(context ? context->privacyMan : nullptr);
}

// --- Default destruction ---------------------------------------------------------------

// The account's default, read (and sealed-value decrypted) once per session;
// -1 when the session cannot read it.
static int accountDefaultDestruct(PeltoSessionContext *context)
{
    return context ? context->defaultTtl() : -1;
}

void ScrSession::prepareDefaultDestructionPage(PeltoSessionContext *context)
{
    // This runs before the page is shown; without a session the page receives -1.
    ui->destructPage->setDestructSeconds(accountDefaultDestruct(context));
}

void ScrSession::finishDefaultDestructionPage(PeltoSessionContext *context)
{
    // The same value is passed again, this time to the slider and after the page is shown.
    // showDefaultDestructionPage keeps the order of prepare, show and finish.
    ui->destructPage->setSliderSeconds(accountDefaultDestruct(context));
}

int ScrSession::defaultDestructTime() const
{
    // This reads the page's present selection and not the account, so it can differ from the
    // stored default.
    return ui->destructPage->selectedSeconds();
}

// --- Privacy and support -----------------------------------------------------------------

void ScrSession::setupSupportPage()
{
    ui->supportPage->setSupportEmail(main->supportAddress());
}
