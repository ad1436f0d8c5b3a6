// The main window's part of the login road: the proxy set-up applied before
// each login, the login with its lock-out, the friends and conversation lists
// loaded after it, the re-login of a running session, the offline retry and
// the registration of an account.

#include "mainwindow/peltoMain.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoConfig.h"
#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoPrivacyMan.h"
#include "mainwindow/PeltoTray.h"
#include "mainwindow/PeltoContactImport.h"
#include "mainwindow/ScrLogin.h"
#include "session/ScrSession.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/peltoMessageBox.h"
#include "services/PeltoConvolistService.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"
#include "services/PeltoUserlistService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSqlRelationalTableModel>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>

// None yet: the first notice shows whenever it comes.
qint64 peltoMain::lastUpgradeNotice = std::numeric_limits<qint64>::min();

namespace {
// The lock-out starts at this many rejected logins.
constexpr int lockOutFrom = 3;
constexpr qint64 lockOutBaseSeconds = 60;
constexpr qint64 reloginPeriod = 1800;
constexpr qint64 reloginSpacing = 120;
constexpr qint64 reloginStepBack = 1920;
constexpr qint64 offlineRetryDelay = 10;
constexpr qint64 upgradeNoticeSpacing = 86400;

QString lockedOutText(qint64 seconds)
{
    return peltoMain::tr("Due to invalid login attempts you cannot attempt to log in for %1 seconds").arg(seconds);
}
} // namespace

// --- Proxy ---------------------------------------------------------------------------

QUrl peltoMain::proxyQueryUrl()
{
    const QString host = PeltoConfig::instance().webHost();
    return QUrl(QStringLiteral("http://%1/").arg(host.isEmpty() ? QStringLiteral("www.example.org") : host));
}

void peltoMain::updateProxy()
{
    proxy.apply(proxyQueryUrl());
    if (savedLoginPage != NoSavedPage) {
        loginScreen->showPage(savedLoginPage);
        showScreen(loginScreen, false);
        savedLoginPage = NoSavedPage;
    }
}

void peltoMain::selectProxy()
{
    savedLoginPage = loginScreen->currentPage();
    loginScreen->loadProxySettings();
    loginScreen->showPage(ScrLogin::ProxyPage);
    showScreen(loginScreen, false);
}

void peltoMain::cancelProxy()
{
    if (savedLoginPage == NoSavedPage)
        return;
    loginScreen->showPage(savedLoginPage);
    showScreen(loginScreen, false);
    savedLoginPage = NoSavedPage;
}

// --- Login -----------------------------------------------------------------------------

qint64 peltoMain::loginLockSeconds(int count)
{
    const double seconds = std::floor(double(lockOutBaseSeconds) * std::ldexp(1.0, count - lockOutFrom));
    // A stored count can be anything: keep the sum with the current time in range.
    constexpr qint64 limit = qint64(1) << 61;
    return seconds >= double(limit) ? limit : qint64(seconds);
}

qint64 peltoMain::loginLockLength(int failed)
{
    return failed >= lockOutFrom ? loginLockSeconds(failed) : 0;
}

void peltoMain::loginStart()
{
    // One login at a time: the login request waits for its type's one permit
    // in this thread, and an offline session asks again on every tick.
    if (loginInProgress)
        return;
    upgradeRequired = false;
    loginInProgress = true;
    // A login after sleep is an ordinary login; the flag only has to be spent.
    PeltoUtil::takeResumedFromSleep();

    const int failed = settings.failedLoginAttempts();
    const qint64 left = failed != 0
        ? settings.lockOutLeft(PeltoSettings::NextPermittedRetry, PeltoSettings::NextPermittedRetryBoot,
                               loginLockLength(failed))
        : -1;
    if (left >= 0) {
        loginInProgress = false;
        // The time still to wait, not the whole lock. The clock reads whole
        // seconds, so the difference to the end is what is left rounded up;
        // the end's own second still refuses, and says 1.
        showMessage(lockedOutText(qMax<qint64>(left, 1)));
        return;
    }
    QString password = readPasswordCache();
    if (password.isEmpty())
        password = loginScreen->password();
    if (password.isEmpty()) {
        loginInProgress = false;
        return;
    }
    loginScreen->disableLogin();
    updateProxy();

    auto *service = new PeltoLoginService(userIdFromDisplay(loginScreen->lastId), password);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::loginDone, Qt::QueuedConnection);
    connect(service, &PeltoService::networkStatusSignal, this, &peltoMain::networkStatusSignal);
    connect(service, &PeltoLoginService::dbDownloadStarted, this, &peltoMain::onDBDownloadStarted,
            Qt::QueuedConnection);
    PeltoService::submit(service);
    wipeString(password);
}

void peltoMain::loginDone(PeltoService *svc)
{
    auto *ls = static_cast<PeltoLoginService *>(svc);
    if (importControl)
        importControl->importsStarted = false;
    pendingNotice.clear();
    const bool changedElsewhere = ls->passwordChangedElsewhere;
    const bool accepted = ls->success;
    const bool offline = !accepted && ls->sameBoot;
    const bool clockRefused = !accepted && ls->clockRefused;
    const QString errorText = ls->errorText;
    QString password = ls->password;
    if (accepted) {
        pendingNotice = versionCheckText(ls);
    } else if (offline && clockRefused) {
        // The session still opens on local data, and says once it shows that
        // the computer's clock, not the network, kept the server away.
        pendingNotice = errorText;
        upgradeAvailable = false;
    }
    PeltoService::release(svc);

    if (!accepted && !offline) {
        if (clockRefused)
            loginClockRefused(errorText);
        else
            loginRejected(errorText);
        wipeString(password);
        return;
    }
    if (accepted) {
        reloginMode = true;
        loginTime = steadySeconds();
        // Through to the server: a later refusal for the clock is news.
        toldClockRefusal.clear();
        if (!settings.autoLogin())
            removePasswordCache();
    } else {
        // The retry of the offline session logs in with this password.
        if (PeltoSessionContext *context = PeltoSessionContext::current())
            context->savePasswordCache(password);
        loginRetryTime = steadySeconds() + offlineRetryDelay;
    }
    wipeString(password);
    settings.setValue(QLatin1String(PeltoSettings::FailedTerminateAttempts), 0);
    settings.setValue(QLatin1String(PeltoSettings::NextPermittedTerminate), 0);
    if (!userList && !convoList) {
        // A new session has been told nothing yet.
        toldClockRefusal.clear();
        settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 0);
        loginScreen->showOpeningSession();
        settings.setValue(QLatin1String(PeltoSettings::LastUser), loginScreen->lastId);
        startLoginImports();
        login2Start();
    } else {
        // The lists are loaded already (a retry within the session): this
        // login is complete, and the next retry may start.
        loginInProgress = false;
    }
    loginScreen->resetForm();
    if (changedElsewhere)
        emit signalPasswordChangeReceived();
}

// A refused password: counted, perhaps locked out, and back to the login page.
void peltoMain::loginRejected(const QString &errorText)
{
    loginTime += reloginSpacing;
    loginInProgress = false;
    const int failed = settings.failedLoginAttempts() + 1;
    settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), failed);
    const qint64 lock = loginLockLength(failed);
    settings.setLockOut(PeltoSettings::NextPermittedRetry, PeltoSettings::NextPermittedRetryBoot, lock);
    // A refused password must not be tried again by itself.
    removePasswordCache();
    setAutoLogin(false);
    if (loggedIn) {
        // Refused within a running session (its password was changed
        // elsewhere): the whole session ends, lists and screen included.
        logout(false, PeltoUtil::LogoffUser);
    } else if (PeltoSessionContext::current()) {
        // The request may have opened the local session before the server
        // refused: it is closed from the event loop.
        closeSessionLater();
    }
    showLoginRefusal(lock > 0 ? lockedOutText(lock) : errorText);
}

void peltoMain::showLoginRefusal(const QString &text)
{
    loginScreen->resetForm();
    loginScreen->showPage(ScrLogin::LoginPage);
    showScreen(loginScreen, false);
    // A saved password tried at start kept the screen hidden; a refusal
    // must bring it back, or the program would sit there with no window.
    if (current == loginScreen && loginScreen->isHidden())
        trayShow();
    showMessage(text);
}

// Refused for the computer's clock: the password was not judged, so it is
// neither counted nor locked out, and a saved one stays for the try after the
// clock is set, as after a server out of reach.
void peltoMain::loginClockRefused(const QString &errorText)
{
    loginInProgress = false;
    if (loggedIn) {
        // The retry of a session opened on local data: it goes on as it is
        // and tries again after the spacing, not on every tick, and tells of
        // a refusal once, not at every try.
        loginRetryTime = steadySeconds() + reloginSpacing;
        if (errorText != toldClockRefusal) {
            toldClockRefusal = errorText;
            showMessage(errorText);
        }
        return;
    }
    // The session the request opened is closed from the event loop.
    if (PeltoSessionContext::current())
        closeSessionLater();
    showLoginRefusal(errorText);
}

void peltoMain::login2Start()
{
    session = PeltoSessionContext::current();
    if (session) {
        QString password = loginScreen->takeAutoLoginPassword();
        session->savePasswordCache(password);
        wipeString(password);
        allowListMode = session->privacyMan && session->privacyMan->type == 1;
        privacyModeFlag = allowListMode ? 1 : 0;
    }
    userlistStart();
}

void peltoMain::userlistStart()
{
    auto *service = new PeltoUserlistService;
    userList = nullptr;
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::userlistDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::userlistDone(PeltoService *svc)
{
    if (!loggedIn && !loginInProgress) {
        PeltoService::release(svc);
        return;
    }
    auto *service = static_cast<PeltoUserlistService *>(svc);
    const bool ok = service->success;
    const QString errorText = service->errorText;
    if (ok) {
        currentUser = nullptr;
        userList = service->result;
    }
    PeltoService::release(svc);
    if (ok) {
        convolistStart();
    } else {
        // The login ends here; another may start.
        loginInProgress = false;
        showMessage(errorText);
    }
    QThread::yieldCurrentThread();
}

void peltoMain::convolistStart()
{
    auto *service = new PeltoConvolistService;
    convoList = nullptr;
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::convolistDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::convolistDone(PeltoService *svc)
{
    if (!loggedIn && !loginInProgress) {
        PeltoService::release(svc);
        return;
    }
    auto *service = static_cast<PeltoConvolistService *>(svc);
    if (!service->success) {
        const QString errorText = service->errorText;
        PeltoService::release(svc);
        loginInProgress = false;
        showMessage(errorText);
        return;
    }
    session = PeltoSessionContext::current();
    PeltoNotifyList *list = service->result;
    PeltoService::release(svc);
    convoList = list;
    showSessionLists();

    settings.setValue(QLatin1String(PeltoSettings::FirstLogin), false);
    loggedIn = true;
    loginInProgress = false;
    delete tableModel;
    tableModel = new QSqlRelationalTableModel(nullptr, databaseConnection);
    cancelPending = false;
    if (!pendingNotice.isEmpty()) {
        const QString notice = pendingNotice;
        pendingNotice.clear();
        if (upgradeAvailable)
            showUpgradeDialog(notice);
        else
            showMessage(notice);
    }
    upgradeAvailable = false;
    startSessionWork();
    emit loginAccepted();
}

// --- Re-login and the offline retry -------------------------------------------------

bool peltoMain::checkRelogin()
{
    if (!sessionScreen || current != sessionScreen)
        return false;
    const qint64 now = steadySeconds();
    if (!reloginMode) {
        // Offline: no login to renew yet (the steady clock may read less
        // than a period since boot), only the retry when its time has come.
        forceRelogin = false;
        if (loginRetryTime < now)
            loginStart();
        return true;
    }
    if (!forceRelogin && loginTime + reloginPeriod >= now)
        return true;
    forceRelogin = false;
    loginTime += reloginSpacing;
    reloginStart();
    return true;
}

void peltoMain::reloginStart()
{
    PeltoLoginService *service = PeltoLoginService::PeltoLoginServiceForRelogin();
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::reloginDone, Qt::QueuedConnection);
    connect(service, &PeltoService::networkStatusSignal, this, &peltoMain::networkStatusSignal);
    PeltoService::submit(service);
}

void peltoMain::reloginDone(PeltoService *svc)
{
    if (!loggedIn) {
        PeltoService::release(svc);
        return;
    }
    auto *ls = static_cast<PeltoLoginService *>(svc);
    startStatusTimerIfStopped();
    loginTime = steadySeconds();
    const bool changedElsewhere = ls->passwordChangedElsewhere;
    if (ls->success) {
        const QString notice = versionCheckText(ls);
        PeltoService::release(svc);
        if (!notice.isEmpty())
            showMessage(notice);
    } else {
        PeltoService::release(svc);
        // Gives back the period and the spacing, so the next tick tries again
        // (below 0 near boot: the steady clock starts there).
        loginTime -= reloginStepBack;
    }
    if (changedElsewhere) {
        if (tray)
            tray->showPasswordUpdate();
        emit signalPasswordChangeReceived();
    }
}

// --- Version notices ------------------------------------------------------------------

QString peltoMain::versionCheckText(PeltoService *svc)
{
    auto *ls = static_cast<PeltoLoginService *>(svc);
    QString text = ls->noticeText;
    upgradeRequired = false;
    upgradeAvailable = ls->upgradeRequired || ls->upgradeAvailable;
    const QString downloadLine = tr("Please download the latest version from \n%1").arg(downloadPage);
    if (ls->upgradeRequired) {
        text = tr("Your software is out of date and must be upgraded.\n") + downloadLine;
        upgradeRequired = true;
    } else if (ls->upgradeAvailable) {
        // At most one a day, on the steady clock.
        const qint64 now = steadySeconds();
        if (now - upgradeNoticeSpacing > lastUpgradeNotice) {
            lastUpgradeNotice = now;
            text = tr("A newer version of your software is available.\n") + downloadLine;
        }
    }
    return text;
}

void peltoMain::showUpgradeDialog(const QString &text)
{
    auto *box = new peltoMessageBox(current, 0, 420);
    box->textLabel.setWordWrap(true);
    box->setText(text, Qt::PlainText);
    if (upgradeRequired) {
        box->addButton(tr("Close and Upgrade"), 1);
    } else {
        box->addButton(tr("&Upgrade"), 1);
        box->addButton(tr("&Later"), 2);
    }
    if (box->exec() == 1)
        QDesktopServices::openUrl(QUrl(downloadPage));
    else
        focusMessageEntryIfShown();
}

// --- Registration ------------------------------------------------------------------------

void peltoMain::registrationStart()
{
    QString id;
    QString password;
    if (!loginScreen->validateAccountForm(id, password))
        return;
    settings.setValue(QLatin1String(PeltoSettings::LastId), id);
    lastId = id;
    loginScreen->lastId = id;
    if (!settings.contains(QLatin1String(PeltoSettings::AutoLogoff)))
        settings.setValue(QLatin1String(PeltoSettings::AutoLogoff), 3600);
    loginScreen->setEnabled(false);
    creatingNewAccount = loginScreen->creatingAccount;
    loginScreen->setPassword(password);
    updateProxy();

    auto *service = new PeltoRegistrationService(userIdFromDisplay(id), password, PeltoUtil::userSidString(),
                                                 PeltoUtil::deviceName(), !creatingNewAccount);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::registrationDone, Qt::QueuedConnection);
    connect(service, &PeltoRegistrationService::dbDownloadStarted, this, &peltoMain::onDBDownloadStarted,
            Qt::QueuedConnection);
    PeltoService::submit(service);
    wipeString(id);
    wipeString(password);
}

void peltoMain::registrationDone(PeltoService *svc)
{
    loginScreen->setEnabled(true);
    const bool success = svc->success;
    const QString errorText = svc->errorText;
    PeltoService::release(svc);
    if (!success) {
        showMessage(errorText);
        return;
    }
    if (sessionScreen)
        showScreen(sessionScreen, false);
    loginStart();
}

void peltoMain::onDBDownloadStarted(bool value)
{
    if (value) {
        if (!dbUpdateBox) {
            dbUpdateBox = new peltoMessageBox(nullptr, 0, 420);
            dbUpdateBox->setText(QCoreApplication::translate("QObject", "In progress of updating database, please wait"),
                                 Qt::PlainText);
        }
        dbUpdateBox->show();
        return;
    }
    if (!dbUpdateBox)
        return;
    dbUpdateBox->hide();
    peltoMessageBox::closeAll();
    dbUpdateBox->deleteLater();
    dbUpdateBox = nullptr;
}

// --- Closing the session of a refused login -------------------------------------------

void peltoMain::closeSessionLater()
{
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &peltoMain::closeSession);
    timer->start();
}

void peltoMain::closeSession()
{
    PeltoSessionContext::closeSession();
    if (auto *timer = qobject_cast<QTimer *>(sender()))
        timer->deleteLater();
}
