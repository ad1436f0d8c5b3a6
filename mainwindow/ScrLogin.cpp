/*
 * Runs the pages shown before login: it enables buttons as the user types, checks the forms and
 * passes each request on to the host. A typical path is an edit slot enabling a button, the button
 * calling registrationStart, and the host reading the form back through validateAccountForm. The
 * host must keep creatingAccount in step with the page shown, because the validation uses both.
 * resetForm undoes what a login attempt changed: the disabled screen, the waiting text and the
 * typed entries.
 */
#include "mainwindow/ScrLogin.h"

#include "mainwindow/FrameFocusEventFilter.h"
#include "mainwindow/LoginScreenHost.h"
#include "mainwindow/PeltoProxySettings.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoUtil.h"
#include "forms/ui_ScrLogin.h"
#include "peltowidgets/PeltoLowercaseValidator.h"
#include "peltowidgets/peltoMessageBox.h"
#include "peltowidgets/peltoOKMessageBox.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace {
const char *const LinkClose = "</span></a>";

QString anchor(const char *target)
{
    // The target becomes the link's fragment: "create" gives href "#create". The tags opened here
    // are closed by LinkClose, so the two must be used as a pair.
    return QStringLiteral("<a href=\"#%1\"><span style=\" text-decoration: none; color:#f39200;\">")
        .arg(QLatin1String(target));
}
} // namespace

ScrLogin::ScrLogin(const QString &lastId, LoginScreenHost *host)
    : peltoScreen(nullptr), ui(new Ui_ScrLogin), host(host)
{
    // The link texts are kept as members because the labels need them again: resetForm puts
    // cantLogInLinkText back after showOpeningSession has replaced it.
    signUpLinkText = tr("Don't have an account? %1 Sign up %2").arg(anchor("create"), QLatin1String(LinkClose));
    logInLinkText = tr("Already have an account? %1 Log in %2").arg(anchor("login"), QLatin1String(LinkClose));
    cantLogInLinkText = tr("%1Can't log in?%2").arg(anchor("register"), QLatin1String(LinkClose));

    ui->setupUi(this);
    // CustomizeWindowHint makes Qt follow the individual button flags, so that clearing the
    // maximise and full-screen ones takes effect.
    setWindowFlags((windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint))
                   | Qt::CustomizeWindowHint);
    this->lastId = lastId;

    // The validator and both filters must exist before setUpFields, which installs them on the
    // fields.
    idValidator = new PeltoLowercaseValidator(this);
    passwordFrameFilter = new FrameFocusEventFilter(ui->framePasswordCreate);
    passwordFrameFilter->selector = QStringLiteral("QFrame#framePasswordCreate");
    repeatFrameFilter = new FrameFocusEventFilter(ui->framePasswordRepeat);
    repeatFrameFilter->selector = QStringLiteral("QFrame#framePasswordRepeat");

    wireWidgets();
    // Loaded before onCreateAccountEdited runs below, since that sets these pixmaps on the check
    // marks.
    checkOn = QPixmap(QStringLiteral(":/hidpi/check_on.png"));
    checkOff = QPixmap(QStringLiteral(":/hidpi/check_off.png"));
    setUpFields();
    // The edit slots are called once by hand so that the buttons and check marks match the fields
    // before the user has typed anything.
    onPasswordEdited();
    onCreateAccountEdited();
    onExistingAccountEdited();
    updateWindowTitle();
    hide();
}

ScrLogin::~ScrLogin()
{
    // This frees only the structure of pointers; the widgets are children of the screen and go
    // with it.
    delete ui;
}

void ScrLogin::setUpFields()
{
    for (QLabel *link : {ui->lblCancelLink, ui->lblLoginLink, ui->lblSignUpLink})
        link->setContextMenuPolicy(Qt::NoContextMenu);
    ui->lblCancelLink->setText(cantLogInLinkText);
    ui->lblLoginLink->setText(logInLinkText);
    ui->lblSignUpLink->setText(signUpLinkText);

    // The same upper limit of 15 appears in the error text of validateAccountForm. The ID field
    // for an existing account gets neither limit nor validator here, so its contents are first
    // checked there.
    ui->editPeltoIDCreate->setMaxLength(15);
    ui->editPeltoIDCreate->setValidator(idValidator);

    // A translation marks its language as right-to-left by translating "LTR" as "RTL". Without a
    // translation tr returns "LTR" and the layout direction is left alone.
    const bool rightToLeft = tr("LTR") == QLatin1String("RTL");
    for (QLineEdit *edit : {ui->editPassword, ui->editPeltoIDCreate, ui->editPasswordCreate, ui->editPasswordRepeat,
                            ui->editPeltoIDExist, ui->editPasswordExist}) {
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        if (rightToLeft)
            edit->setLayoutDirection(Qt::RightToLeft);
    }
    ui->editPasswordCreate->installEventFilter(passwordFrameFilter);
    ui->editPasswordRepeat->installEventFilter(repeatFrameFilter);
}

void ScrLogin::wireWidgets()
{
    connect(ui->btnSignUp, &QPushButton::clicked, this, [this] { host->newAccount(); });
    connect(ui->btnInitLogin, &QPushButton::clicked, this, [this] { host->existingAccount(); });
    connect(ui->proxyButton, &QToolButton::clicked, this, &ScrLogin::openProxyPage);
    connect(ui->invisibleTerminateButton, &QPushButton::clicked, this, &ScrLogin::terminateAccountDialog);

    // textChanged also fires when code sets or clears the text, textEdited only when the user
    // edits it. So a timed message is cancelled on any change, while the button is judged only on
    // the user's own edits.
    connect(ui->editPassword, &QLineEdit::textChanged, this, &ScrLogin::onPasswordChanged);
    connect(ui->editPassword, &QLineEdit::textEdited, this, &ScrLogin::onPasswordEdited);
    connect(ui->editPassword, &QLineEdit::returnPressed, this, [this] { host->loginStart(); });
    connect(ui->btnLogin, &QPushButton::clicked, this, [this] { host->loginStart(); });
    // stateChanged fires for setChecked too, which is why resetForm blocks the signals of this
    // box.
    connect(ui->chkAutoLogin, &QCheckBox::stateChanged, this, &ScrLogin::onAutoLoginStateChanged);
    connect(ui->lblCancelLink, &QLabel::linkActivated, this, &ScrLogin::onReset);

    connect(ui->btnSignUpCreate, &QPushButton::clicked, this, [this] { host->registrationStart(); });
    connect(ui->editPasswordRepeat, &QLineEdit::returnPressed, this, [this] {
        // Return arrives whatever state the button is in, so the check keeps it from submitting a
        // form that the button would refuse.
        if (ui->btnSignUpCreate->isEnabled())
            host->registrationStart();
    });
    for (QLineEdit *edit : {ui->editPeltoIDCreate, ui->editPasswordCreate, ui->editPasswordRepeat})
        connect(edit, &QLineEdit::textEdited, this, &ScrLogin::onCreateAccountEdited);
    connect(ui->lblInfoLink, &QLabel::linkActivated, this, &ScrLogin::showWarning);
    connect(ui->lblLoginLink, &QLabel::linkActivated, this, [this] { host->existingAccount(); });

    // Both account forms end in registrationStart; validateAccountForm tells them apart by the
    // current page.
    connect(ui->btnLoginExist, &QPushButton::clicked, this, [this] { host->registrationStart(); });
    connect(ui->editPasswordExist, &QLineEdit::returnPressed, this, [this] {
        if (ui->btnLoginExist->isEnabled())
            host->registrationStart();
    });
    for (QLineEdit *edit : {ui->editPeltoIDExist, ui->editPasswordExist})
        connect(edit, &QLineEdit::textEdited, this, &ScrLogin::onExistingAccountEdited);
    connect(ui->lblSignUpLink, &QLabel::linkActivated, this, [this] { host->newAccount(); });

    connect(ui->updateProxyButton, &QPushButton::clicked, this, &ScrLogin::onProxyUpdate);
    connect(ui->cancelProxyButton, &QPushButton::clicked, this, [this] {
        host->cancelProxy();
        ui->proxyButton->show();
    });
    // clicked does not fire for setChecked, so code that changes these two boxes must call the
    // slots itself, as loadProxySettings does.
    connect(ui->proxyEnabled, &QCheckBox::clicked, this, &ScrLogin::onProxyEnableClicked);
    connect(ui->enableAuth, &QCheckBox::clicked, this, &ScrLogin::onEnableAuthClicked);
}

// --- Slots ---------------------------------------------------------------------

void ScrLogin::onAutoLoginStateChanged(int state)
{
    // Any state other than fully checked counts as off.
    if (state != Qt::Checked) {
        autoLoginJustEnabled = false;
        host->setAutoLogin(false);
        return;
    }
    static const QString warning = tr("Storing your password for this app may increase the risk ")
                                   + tr("of someone accessing your account without permission.");
    // The host hears of the change only after the warning has closed. The result of the box is
    // ignored, so there is no way to decline from here.
    okBox(QString(), warning);
    autoLoginJustEnabled = true;
    host->setAutoLogin(true);
}

void ScrLogin::onPasswordEdited()
{
    ui->btnLogin->setEnabled(!ui->editPassword->text().isEmpty());
}

void ScrLogin::onPasswordChanged()
{
    cancelTimedMessage();
}

QString ScrLogin::cantLogInText()
{
    return tr("Pelto does not know your username or password. If you forgot your password, tap \"Reset\" and "
              "sign up to create a new account. If you recently changed your password on another device, "
              "login with your old password on this device.");
}

void ScrLogin::onReset()
{
    auto *box = new peltoMessageBox(this, 0, 600);
    box->setTitle(tr("Can't log in?"));
    box->setText(cantLogInText(), Qt::PlainText);
    box->addButton(tr("&CANCEL"), 1);
    box->addButton(tr("&RESET"), 2);
    // Only the button with id 2, Reset, cancels the account; any other result leaves it alone.
    if (box->exec() == 2)
        host->cancelAccount();
}

void ScrLogin::onProxyUpdate()
{
    PeltoProxyPage page;
    page.enabled = ui->proxyEnabled->isChecked();
    page.host = ui->proxyHost->text();
    page.port = ui->proxyPort->text();
    page.authEnabled = ui->enableAuth->isChecked();
    page.user = ui->proxyUser->text();
    page.password = ui->proxyPass->text();
    const PeltoProxySettings::StoreResult result = host->proxySettings().store(page);
    // The field is refilled from page after the store, so it shows the port as page holds it at
    // that point.
    ui->proxyPort->setText(page.port);
    if (result == PeltoProxySettings::StoreResult::InvalidPort) {
        okBox(PeltoProxySettings::invalidPortTitle(), PeltoProxySettings::invalidPortText());
        ui->proxyPort->clear();
        // The page stays in use after a bad port: the proxy button remains hidden and the host is
        // not told to update.
        ui->proxyButton->hide();
        return;
    }
    ui->proxyButton->show();
    host->updateProxy();
}

// The repeat field can earn its check mark only once the password itself is valid. With a valid
// password and a repeat that lacks its last letter, the first mark is on, the second off and the
// button disabled. The ID need only be non-empty here; its form is checked on submission.
void ScrLogin::onCreateAccountEdited()
{
    const bool ok = PeltoUtil::isValidPassword(ui->editPasswordCreate->text());
    bool ready = false;
    if (ok) {
        ui->checkPasswordCreate->setPixmap(checkOn);
        ready = ui->editPasswordRepeat->text() == ui->editPasswordCreate->text();
        ui->checkPasswordRepeat->setPixmap(ready ? checkOn : checkOff);
    } else {
        ui->checkPasswordCreate->setPixmap(checkOff);
        ui->checkPasswordRepeat->setPixmap(checkOff);
    }
    ui->btnSignUpCreate->setEnabled(!ui->editPeltoIDCreate->text().isEmpty() && ready);
}

void ScrLogin::onExistingAccountEdited()
{
    ui->btnLoginExist->setEnabled(!ui->editPeltoIDExist->text().isEmpty()
                                  && !ui->editPasswordExist->text().isEmpty());
}

void ScrLogin::showWarning()
{
    okBox(tr("Your privacy is important."), loginPasswordWarning);
}

void ScrLogin::onProxyEnableClicked()
{
    const bool enabled = ui->proxyEnabled->isChecked();
    ui->proxyHost->setEnabled(enabled);
    ui->proxyPort->setEnabled(enabled);
    if (enabled) {
        ui->enableAuth->setEnabled(true);
    } else {
        // Authentication cannot stay on without a proxy. Unticking from code emits no clicked
        // signal, so the slot is called directly to disable the user and password fields as well.
        ui->enableAuth->setChecked(false);
        ui->enableAuth->setEnabled(false);
        onEnableAuthClicked();
    }
}

void ScrLogin::onEnableAuthClicked()
{
    const bool enabled = ui->enableAuth->isChecked();
    ui->proxyUser->setEnabled(enabled);
    ui->proxyPass->setEnabled(enabled);
}

// --- Screen operations ------------------------------------------------------------

void ScrLogin::showPage(int page)
{
    // An index outside the stack is ignored, and the current page and focus stay as they are.
    if (page < 0 || page >= ui->mainStackedWidget->count())
        return;
    ui->mainStackedWidget->setCurrentIndex(page);
    switch (page) {
    case LoginPage: ui->editPassword->setFocus(Qt::OtherFocusReason); break;
    case CreateAccountPage: ui->editPeltoIDCreate->setFocus(Qt::OtherFocusReason); break;
    case ExistingAccountPage: ui->editPeltoIDExist->setFocus(Qt::OtherFocusReason); break;
    case ProxyPage: ui->proxyHost->setFocus(Qt::OtherFocusReason); break;
    // The first-run page gets no focus here; takeFirstTab gives it on the first Tab.
    default: break;
    }
    ui->invisibleTerminateButton->setVisible(page == FirstRunPage);
}

int ScrLogin::okBox(const QString &title, const QString &text)
{
    auto *box = new peltoOKMessageBox(this);
    // Without a title the box keeps its own default.
    if (!title.isEmpty())
        box->setTitle(title);
    box->setText(text, Qt::PlainText);
    return box->exec();
}

void ScrLogin::showError(const QString &errmsg)
{
    okBox(QString(), errmsg);
}

// The focus policy of btnSignUp serves as the flag: NoFocus means the first Tab is still to come.
// That Tab makes both buttons focusable and puts the focus on btnSignUp. Later calls return false,
// so Tab moves on normally until resetForm sets the policy back.
bool ScrLogin::takeFirstTab()
{
    if (ui->btnSignUp->focusPolicy() != Qt::NoFocus)
        return false;
    ui->btnInitLogin->setFocusPolicy(Qt::StrongFocus);
    ui->btnSignUp->setFocusPolicy(Qt::StrongFocus);
    ui->btnSignUp->setFocus(Qt::TabFocusReason);
    return true;
}

void ScrLogin::closeEvent(QCloseEvent *event)
{
    // The base class runs first because it may refuse the close; the host is told only of one that
    // was accepted.
    peltoScreen::closeEvent(event);
    if (event->isAccepted() && host)
        host->loginScreenClosed();
}

void ScrLogin::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Tab && takeFirstTab()) {
        event->accept();
        return;
    }
    peltoScreen::keyPressEvent(event);
}

bool ScrLogin::focusNextPrevChild(bool next)
{
    // Shift+Tab arrives with next false and takes the normal path, as does Tab on the other pages.
    if (next && currentPage() == FirstRunPage && takeFirstTab())
        return true;
    return peltoScreen::focusNextPrevChild(next);
}

QString ScrLogin::password() const
{
    return ui->editPassword->text();
}

void ScrLogin::setPassword(const QString &text)
{
    ui->editPassword->setText(text);
}

int ScrLogin::currentPage() const
{
    return ui->mainStackedWidget->currentIndex();
}

// The button is disabled on its own as well as through the screen. When resetForm enables the
// screen again, the button therefore stays off until the user edits the password.
void ScrLogin::disableLogin()
{
    ui->btnLogin->setEnabled(false);
    setEnabled(false);
}

void ScrLogin::showOpeningSession()
{
    // This replaces the link itself, so the reset box cannot be opened from it until resetForm
    // restores the text.
    ui->lblCancelLink->setText(tr("Opening session, please wait..."));
}

QString ScrLogin::takeAutoLoginPassword()
{
    if (!ui->chkAutoLogin->isChecked())
        return QString();
    // The text must be copied before resetForm clears the field. The reset also unticks the box,
    // so a second call returns an empty string.
    const QString text = ui->editPassword->text();
    resetForm();
    return text;
}

// The current page selects the fields, and creatingAccount decides whether the repeated password
// counts. If the flag were true on the existing-account page, repeat would stay empty and the form
// could never pass. The results are cleared only when something is missing; after a later failure
// they still hold what was typed, so callers must go by the return value.
bool ScrLogin::validateAccountForm(QString &id, QString &password)
{
    QString repeat;
    switch (currentPage()) {
    case CreateAccountPage:
        id = ui->editPeltoIDCreate->text();
        password = ui->editPasswordCreate->text();
        repeat = ui->editPasswordRepeat->text();
        break;
    case ExistingAccountPage:
        id = ui->editPeltoIDExist->text();
        password = ui->editPasswordExist->text();
        break;
    default:
        showError(tr("Validation not supported for this form."));
        return false;
    }
    // Emptiness is tested first, so a blank field gets this message and not one about its format.
    if (id.isEmpty() || password.isEmpty() || (creatingAccount && repeat.isEmpty())) {
        showError(tr("All fields are required."));
        id.clear();
        password.clear();
        return false;
    }
    if (!PeltoUtil::isValidPeltoId(id)) {
        showError(tr("The Pelto ID must be between 4 and 15 characters, and start with a small letter followed by "
                     "letters and/or digits and no empty spaces or special characters."));
        return false;
    }
    if (!PeltoUtil::isValidPassword(password)) {
        // The rule itself lies in PeltoUtil; this text only quotes MinimumPasswordLength, giving
        // "minimum of 4 characters". Change the two together.
        showError(tr("Password must have a minimum of %1 characters.").arg(MinimumPasswordLength));
        return false;
    }
    if (creatingAccount && repeat != password) {
        showError(tr("Passwords don't match!"));
        return false;
    }
    return true;
}

void ScrLogin::resetForm()
{
    // Sets the first-run page back to waiting for its first Tab, see takeFirstTab.
    ui->btnInitLogin->setFocusPolicy(Qt::NoFocus);
    ui->btnSignUp->setFocusPolicy(Qt::NoFocus);
    setFocus();

    ui->editPassword->clear();
    ui->editPassword->setFocus();
    {
        // Unticking the box here must not count as the user's choice. Unblocked, it would reach
        // onAutoLoginStateChanged, which clears autoLoginJustEnabled and tells the host to turn
        // auto-login off.
        const QSignalBlocker blocker(ui->chkAutoLogin);
        ui->chkAutoLogin->setChecked(false);
    }

    ui->editPeltoIDCreate->clear();
    ui->editPasswordCreate->clear();
    ui->editPasswordRepeat->clear();
    ui->editPeltoIDCreate->setFocus();
    ui->checkPasswordCreate->setPixmap(checkOff);
    ui->checkPasswordRepeat->setPixmap(checkOff);

    ui->editPeltoIDExist->clear();
    ui->editPasswordExist->clear();
    ui->editPeltoIDExist->setFocus();

    setEnabled(true);
    ui->lblCancelLink->setText(cantLogInLinkText);
}

void ScrLogin::loadProxySettings()
{
    const PeltoProxyPage page = host->proxySettings().load();
    ui->proxyEnabled->setChecked(page.enabled);
    ui->proxyHost->setText(page.host);
    ui->proxyPort->setText(page.port);
    ui->proxyUser->setText(page.user);
    ui->proxyPass->setText(page.password);
    // The box is derived from the stored user name, not from page.authEnabled. The order of the
    // calls below matters: with a user name stored but the proxy off, it is ticked here, unticked
    // by onProxyEnableClicked, and both credential fields end up disabled with their text kept.
    ui->enableAuth->setChecked(!ui->proxyUser->text().isEmpty());
    onProxyEnableClicked();
    onEnableAuthClicked();
}

QString ScrLogin::logoutReasonText(int reason)
{
    switch (reason) {
    case 1:
        return tr("You've been logged out due to inactivity.  To change this preference, go to Settings > Auto Logout");
    case 2:
        return tr("You've been logged out because your machine went to sleep.");
    case 3:
        return tr("You've been logged out because your machine's time has changed.");
    case 4:
        return tr("You've been logged out because this device was suspended from your account.");
    default:
        // An unknown reason, 0 or 7 for example, gives an empty text, which showLogoutReason takes
        // as nothing to show.
        return QString();
    }
}

void ScrLogin::showLogoutReason(int reason)
{
    const QString text = logoutReasonText(reason);
    if (!text.isEmpty())
        showMessageBox(text, QCoreApplication::translate("peltoScreen", "&Dismiss"));
}

// --- Boxes and the proxy page -----------------------------------------------------

void ScrLogin::openProxyPage()
{
    host->selectProxy();
    // The button comes back when the proxy page is cancelled or its settings are stored with a
    // valid port.
    ui->proxyButton->hide();
    // Whatever was typed on the login and account forms is discarded, so the user enters it again
    // after the proxy page.
    for (QLineEdit *edit : {ui->editPasswordExist, ui->editPassword, ui->editPasswordCreate, ui->editPasswordRepeat,
                            ui->editPeltoIDCreate, ui->editPeltoIDExist})
        edit->clear();
}

void ScrLogin::terminateAccountDialog()
{
    auto *warning = new peltoMessageBox(this, 0, 420);
    warning->setTitle(tr("WARNING!"));
    warning->setText(tr("You are about to terminate your Pelto account, from all devices.  All contacts and "
                        "conversations will be lost forever.\n\nAre you sure you want to do this?\n"),
                     Qt::PlainText);
    warning->addButton(tr("&Yes"), 1);
    warning->addButton(tr("&No"), 2);
    // Anything but an explicit Yes stops here. The ids differ between the two boxes: 1 goes ahead
    // in this one, while in the next 1 is Cancel and 2 is Terminate.
    if (warning->exec() != 1)
        return;

    auto *entry = new peltoMessageBox(this, 2, 420);
    entry->setTitle(tr("Terminate Pelto account"));
    entry->setText(tr("Enter your Pelto ID and password.\n\nThis cannot be undone."), Qt::PlainText);
    entry->addButton(tr("&Cancel"), 1);
    entry->addButton(tr("&Terminate"), 2);
    if (entry->exec() != 2)
        return;
    // The box goes at the next return to the event loop: read it now.
    const QString id = entry->idEdit.text();
    const QString pwd = entry->passwordEdit.text();
    // Only missing entries are caught here, the ID first; the format of what was typed is not
    // checked before it goes to the host.
    if (id.isEmpty())
        showError(tr("no Pelto ID entered"));
    else if (pwd.isEmpty())
        showError(tr("no password entered"));
    else
        host->terminateStart(id, pwd);
}
