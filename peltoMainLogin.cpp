// The main window's part of the login road: the proxy set-up applied before
// each login, the login and registration requests and what their results
// change on the login screen. The session screen takes over at loginAccepted.

#include "peltoMain.h"

#include "app/PeltoConfig.h"
#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "mainwindow/ScrLogin.h"
#include "session/ScrSession.h"
#include "peltowidgets/PeltoDrawing.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

// Plain http address of the configured web host, for the proxy look-up in updateProxy. An empty
// host is replaced by a fixed one, so the URL doesn't end up without a host part.
QUrl peltoMain::proxyQueryUrl()
{
    const QString host = PeltoConfig::instance().webHost();
    return QUrl(QStringLiteral("http://%1/").arg(host.isEmpty() ? QStringLiteral("www.example.org") : host));
}

// Applies the proxy settings and then, if selectProxy had remembered a page, returns to it. From
// loginStart and registrationStart there is usually nothing remembered, and only the proxy part
// takes effect.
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
    // Read before the proxy page is shown; afterwards currentPage would no longer be the page to
    // return to.
    savedLoginPage = loginScreen->currentPage();
    loginScreen->loadProxySettings();
    loginScreen->showPage(ScrLogin::ProxyPage);
    showScreen(loginScreen, false);
}

void peltoMain::cancelProxy()
{
    // With no page remembered there is nowhere to go back to, and NoSavedPage is a marker, not a
    // page to show. Unlike updateProxy, leaving this way doesn't apply the proxy.
    if (savedLoginPage == NoSavedPage)
        return;
    loginScreen->showPage(savedLoginPage);
    showScreen(loginScreen, false);
    savedLoginPage = NoSavedPage;
}

// Takes the password from the cache first and from the login form only when the cache gives none,
// then submits the request. The result arrives in loginDone.
void peltoMain::loginStart()
{
    upgradeRequired = false;
    loginInProgress = true;
    // A login after sleep is an ordinary login; the flag only has to be spent.
    PeltoUtil::takeResumedFromSleep();

    QString password = readPasswordCache();
    if (password.isEmpty())
        password = loginScreen->password();
    if (password.isEmpty()) {
        // No request goes out on this path, so loginDone won't run to clear the flag.
        loginInProgress = false;
        return;
    }
    loginScreen->disableLogin();
    // The proxy has to be in place before the service is submitted below.
    updateProxy();

    auto *service = new PeltoLoginService(userIdFromDisplay(loginScreen->lastId), password);
    // Queued, so loginDone runs from the event loop and not inside the service's own emit; it
    // releases that service.
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::loginDone, Qt::QueuedConnection);
    connect(service, &PeltoService::networkStatusSignal, this, &peltoMain::networkStatusSignal);
    PeltoService::submit(service);
    wipeString(password);
}

// Sorts the result into three cases: accepted, offline (not accepted, but sameBoot is set) and
// refused. A refusal cleans up and returns early; the other two share the rest of the way into the
// session.
void peltoMain::loginDone(PeltoService *svc)
{
    auto *ls = static_cast<PeltoLoginService *>(svc);
    // Everything needed later is copied out first, because the service must not be touched after
    // release.
    const bool accepted = ls->success;
    const bool offline = !accepted && ls->sameBoot;
    const bool changedElsewhere = ls->passwordChangedElsewhere;
    const QString errorText = ls->errorText;
    QString password = ls->password;
    PeltoService::release(svc);

    if (!accepted && !offline) {
        loginInProgress = false;
        loginTime += 120;
        // A refused password must not be tried again by itself.
        removePasswordCache();
        setAutoLogin(false);
        // The request may have opened the local session before the server
        // refused: it is closed from the event loop.
        if (PeltoSessionContext::current())
            closeSessionLater();
        loginScreen->resetForm();
        loginScreen->showPage(ScrLogin::LoginPage);
        showScreen(loginScreen, false);
        // A saved password tried at start kept the screen hidden; a refusal
        // must bring it back, or the program would sit there with no window.
        if (current == loginScreen && loginScreen->isHidden())
            trayShow();
        showMessage(errorText);
        wipeString(password);
        return;
    }
    if (accepted) {
        reloginMode = true;
        loginTime = quint32(QDateTime::currentSecsSinceEpoch());
        if (!settings.autoLogin())
            removePasswordCache();
    } else {
        // Offline: the password is kept in the open session's cache and the retry time is set ten
        // seconds ahead, so 1000 becomes 1010.
        if (PeltoSessionContext *session = PeltoSessionContext::current())
            session->savePasswordCache(password);
        loginRetryTime = quint32(QDateTime::currentSecsSinceEpoch()) + 10;
    }
    wipeString(password);
    // The failure counters go back to zero for an offline login as well as an accepted one.
    settings.setValue(QLatin1String(PeltoSettings::FailedTerminateAttempts), 0);
    settings.setValue(QLatin1String(PeltoSettings::NextPermittedTerminate), 0);
    settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 0);
    loginScreen->showOpeningSession();
    settings.setValue(QLatin1String(PeltoSettings::LastUser), loginScreen->lastId);
    // Runs before resetForm because it still takes the auto-login password from the login screen.
    login2Start();
    loginScreen->resetForm();
    if (changedElsewhere)
        emit signalPasswordChangeReceived();
}

// Hands the auto-login password to the session's cache and brings up the session screen. Without a
// session the password is left where it is, but the screen change and the signal still happen.
void peltoMain::login2Start()
{
    PeltoSessionContext *session = PeltoSessionContext::current();
    if (session) {
        QString password = loginScreen->takeAutoLoginPassword();
        if (!password.isEmpty())
            session->savePasswordCache(password);
        wipeString(password);
    }
    showScreen(sessionScreen, false);
    emit loginAccepted();
}

void peltoMain::registrationStart()
{
    QString id;
    QString password;
    // Fills id and password. On false nothing has been stored or disabled yet, so the user can
    // simply correct the form.
    if (!loginScreen->validateAccountForm(id, password))
        return;
    settings.setValue(QLatin1String(PeltoSettings::LastId), id);
    lastId = id;
    loginScreen->lastId = id;
    // Stored only when the key is missing, so a value chosen earlier survives a new registration.
    if (!settings.contains(QLatin1String(PeltoSettings::AutoLogoff)))
        settings.setValue(QLatin1String(PeltoSettings::AutoLogoff), 3600);
    // Stays disabled until registrationDone, which enables it again on success and failure alike.
    loginScreen->setEnabled(false);
    creatingNewAccount = loginScreen->creatingAccount;
    // After a successful registration loginStart runs without new input and falls back on the
    // password held by the login screen.
    loginScreen->setPassword(password);
    updateProxy();

    auto *service = new PeltoRegistrationService(userIdFromDisplay(id), password, PeltoUtil::userSidString(),
                                                 PeltoUtil::deviceName(), !creatingNewAccount);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::registrationDone, Qt::QueuedConnection);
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

// Lets the current handler finish before the session is closed. The timer has no parent, so
// closeSession has to dispose of it.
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
    // sender() is the timer only when its timeout led here; a direct call skips this. The timer is
    // still emitting at this point, hence deleteLater and not delete.
    if (auto *timer = qobject_cast<QTimer *>(sender()))
        timer->deleteLater();
}

void peltoMain::cancelAccount() {}

void peltoMain::terminateStart(const QString &, const QString &) {}

// Quits only if an upgrade was demanded; loginStart clears that mark at each new attempt.
void peltoMain::notifyComplete()
{
    if (upgradeRequired)
        quitExit();
}

void peltoMain::quitExit()
{
    // Emitted while the session is still open, so directly connected slots can still use it.
    emit loggingout();
    if (PeltoSessionContext::current())
        PeltoSessionContext::closeSession();
    QCoreApplication::quit();
}
