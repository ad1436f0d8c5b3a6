// The main window's end of a session: the common completion of requests, the
// logout for its reasons, Quit, the reset of the account on this computer and
// the termination of the account with its own lock-out.

#include "mainwindow/peltoMain.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "mainwindow/ScrLogin.h"
#include "media/DocumentViewer.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/UserMember.h"
#include "peltowidgets/peltoMessageBox.h"
#include "services/PeltoDevicesuspendService.h"
#include "services/PeltoTerminateService.h"
#include "session/ScrSession.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSqlRelationalTableModel>

#include <cmath>

namespace {
constexpr qint64 terminateLockLimit = 86400;
// A logout under way (GUI thread only). Its close delivers events while it
// waits for the account's requests; a logout one of them asks for (the idle
// time-out, a device dropped from the account) is this same logout.
bool logoutRunning = false;
}

// --- The common completion of a request ------------------------------------------------

bool peltoMain::finishRequest(PeltoService *svc, bool needsLogin, const std::function<void(bool)> &step)
{
    if (needsLogin && !loggedIn) {
        PeltoService::release(svc);
        return false;
    }
    const bool ok = svc->success;
    if (ok)
        session = PeltoSessionContext::current();
    else
        showMessage(svc->errorText);
    if (step)
        step(ok);
    PeltoService::release(svc);
    return true;
}

// --- Logout and Quit -------------------------------------------------------------------

void peltoMain::logout()
{
    logout(false, PeltoUtil::LogoffUser);
}

void peltoMain::logout(bool isclosing)
{
    logout(isclosing, PeltoUtil::LogoffUser);
}

void peltoMain::logout(bool isclosing, PeltoUtil::logoff_t reason)
{
    if (logoutRunning)
        return;
    logoutRunning = true;
    const auto running = qScopeGuard([] { logoutRunning = false; });
    emit loggingout();
    // The open viewer's document goes with it; one a crash left goes too.
    DocumentViewer::removeLeftoverDocument();
    UserMember::clearRegistry();
    UserMember::resetVisibleFriendCount();
    cachedUserName.clear();
    peltoMessageBox::closeAll();
    saveLayout();
    clearSessionScreen();

    delete tableModel;
    tableModel = nullptr;
    // A reset under way is kept: its suspension's completion finishes it.
    loggedIn = false;
    // Whatever login was under way ends with the session.
    loginInProgress = false;

    QString password;
    if (!isclosing && reason != PeltoUtil::LogoffSleep) {
        setAutoLogin(false);
        removePasswordCache();
    } else if (!isclosing) {
        password = readPasswordCache();
    }
    peltoMessageBox *box = nullptr;
    if (reason != PeltoUtil::LogoffClockChanged && password.isEmpty()) {
        box = new peltoMessageBox(sessionScreen, 0, 420);
        box->setText(tr("Logging out, please wait"), Qt::PlainText);
        box->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::CustomizeWindowHint);
        box->show();
    }
    stopMedia();
    if (PeltoSessionContext::current())
        PeltoSessionContext::closeSession();
    else
        closeDatabase();
    session = nullptr;
    if (box) {
        box->hide();
        peltoMessageBox::closeAll();
        box->deleteLater();
    }
    if (!isclosing) {
        loginScreen->showPage(ScrLogin::LoginPage);
        showScreen(loginScreen, !password.isEmpty());
        loginScreen->disableLogin();
    }
    loginScreen->resetForm();
    reloginMode = false;
    loginTime = 0;
    convoMessages = nullptr;
    convoList = nullptr;
    userList = nullptr;
    currentUser = nullptr;
    currentConvo = nullptr;
    if (isclosing)
        return;
    if (!password.isEmpty()) {
        wipeString(password);
        loginStart();
    } else {
        loginScreen->setEnabled(true);
        loginScreen->showLogoutReason(reason);
    }
}

void peltoMain::quitExit()
{
    endProgram();
    QCoreApplication::quit();
}

void peltoMain::loginScreenClosed()
{
    quitExit();
}

void peltoMain::notifyComplete()
{
    if (!upgradeRequired)
        return;
    quitExit();
}

void peltoMain::endProgram()
{
    if (logoutRunning)
        return;
    if (programEnded && !loggedIn && !loginInProgress && !PeltoSessionContext::current())
        return;
    programEnded = true;
    logout(true, PeltoUtil::LogoffUser);
    // The logout clears the session screen only while it is current; a
    // player's threads must not outlive the program either way.
    if (sessionScreen)
        sessionScreen->closePopups();
}

// --- Reset of the account on this computer -----------------------------------------------

void peltoMain::cancelAccount()
{
    setSessionScreenEnabled(false);
    if (PeltoSessionContext *context = PeltoSessionContext::current()) {
        if (cancelPending) {
            cancelPending = false;
        } else if (PeltoCore::PeltoDevice device; thisDevice(context, &device)) {
            // This device is suspended on the server first; suspendDone
            // comes back here for the rest.
            cancelPending = true;
            suspend(&device);
            return;
        }
        logout(true, PeltoUtil::LogoffUser);
    }
    cancelPending = false;
    removeLocalAccount();
    loginScreen->showPage(ScrLogin::FirstRunPage);
    showScreen(loginScreen, false);
    setSessionScreenEnabled(true);
}

bool peltoMain::thisDevice(PeltoSessionContext *context, PeltoCore::PeltoDevice *record)
{
    if (!context->accountInfo)
        return false;
    // Copies: an account-info refresh deletes the listed records.
    const QList<PeltoCore::PeltoDevice> devices = context->accountInfo->deviceList();
    for (const PeltoCore::PeltoDevice &device : devices) {
        if (!device.flag && device.appId == context->appIdCache) {
            *record = device;
            return true;
        }
    }
    return false;
}

// Nothing of the account stays on this computer: database, data files and
// settings go, and the screens forget the user.
void peltoMain::removeLocalAccount()
{
    PeltoSessionContext::closeSessionAndDropDatabase();
    PeltoUtil::removeDataFiles();
    settings.clear();
    settings.sync();
    loginScreen->resetForm();
    loginScreen->lastId.clear();
    lastId.clear();
    cachedUserName.clear();
    sessionScreen->setUserName(QString());
}

void peltoMain::suspend(PeltoCore::PeltoDevice *device)
{
    auto *service = new PeltoDevicesuspendService(device);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::suspendDone);
    PeltoService::submit(service);
}

void peltoMain::suspendDone(PeltoService *svc)
{
    if (!cancelPending) {
        const bool ok = svc->success;
        const QString errorText = svc->errorText;
        PeltoService::release(svc);
        // Logged out meanwhile: no account page to refresh, nobody to tell.
        if (!loggedIn)
            return;
        if (ok)
            devinfoStart();
        else
            showMessage(errorText);
        return;
    }
    // A reset goes on whatever became of the suspension.
    PeltoService::release(svc);
    cancelAccount();
}

// --- Termination ----------------------------------------------------------------------------

qint64 peltoMain::terminateLockSeconds(int count)
{
    if (count <= 2)
        return 0;
    const double seconds = std::floor(std::ldexp(1.0, count - 4) * double(count - 3) * 60.0);
    return seconds >= double(terminateLockLimit) ? terminateLockLimit : qint64(seconds);
}

void peltoMain::terminateStart(QString pwd)
{
    auto *service = new PeltoTerminateService(QString(), pwd);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::terminateDone);
    PeltoService::submit(service);
}

void peltoMain::terminateStart(const QString &id, const QString &pwd)
{
    const int failed = settings.failedTerminateAttempts();
    if (failed > 2
        && settings.lockOutLeft(PeltoSettings::NextPermittedTerminate, PeltoSettings::NextPermittedTerminateBoot,
                                terminateLockSeconds(failed))
            >= 0) {
        showMessage(tr("You have exceeded the allowable number of terminate attempts. This feature is temporarily "
                       "locked out."));
        return;
    }
    auto *service = new PeltoTerminateService(userIdFromDisplay(id), pwd);
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::terminateDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::terminateDone(PeltoService *svc)
{
    const bool ok = svc->success;
    const QString errorText = svc->errorText;
    PeltoService::release(svc);
    if (ok) {
        setSessionScreenEnabled(false);
        if (PeltoSessionContext::current())
            logout(true, PeltoUtil::LogoffUser);
        removeLocalAccount();
        sessionScreen->clearIDConnectionInputs();
        loginScreen->showPage(ScrLogin::FirstRunPage);
        showScreen(loginScreen, false);
        setSessionScreenEnabled(true);
        return;
    }
    const int failed = settings.failedTerminateAttempts() + 1;
    settings.setValue(QLatin1String(PeltoSettings::FailedTerminateAttempts), failed);
    settings.setLockOut(PeltoSettings::NextPermittedTerminate, PeltoSettings::NextPermittedTerminateBoot,
                        terminateLockSeconds(failed));
    settings.sync();
    showMessage(errorText);
}

// --- What the session screen is told ----------------------------------------------------

// The lists of a completed login go on the session screen, which becomes current.
void peltoMain::showSessionLists()
{
    restoreGeometry();
    showScreen(sessionScreen, false);
    raiseImportDialogs();
    // Before the friends list is bound: it hides the row of this name.
    cachedUserName = loggedInUserName();
    sessionScreen->setUserName(cachedUserName);
    if (userList)
        sessionScreen->setUserList(userList, nullptr);
    sessionScreen->setBlockListMode(!allowListMode);
    if (loginScreen->autoLoginJustEnabled)
        emit sessionScreen->signalSetAutoLock(0);
    const bool noConvos = !convoList || convoList->keys().isEmpty();
    if (convoList)
        sessionScreen->setConvoList(convoList);
    if (noConvos && settings.firstLogin()) {
        sessionScreen->setOptionsButtonActive(true);
        sessionScreen->setFriendsButtonActive(false);
        sessionScreen->showFriendFinder(session, &settings);
    } else if (noConvos) {
        sessionScreen->showFriends();
    }
}

// The first message check, the tick, and the stored inactivity logout
// (none while a saved password logs in by itself).
void peltoMain::startSessionWork()
{
    sessionScreen->setAutoLogoff(settings.autoLogin() ? 0 : settings.autoLogoff());
    refreshStart();
    sessionScreen->startStatusTimer();
}

void peltoMain::startStatusTimerIfStopped()
{
    if (!sessionScreen->statusTimerObject()->isActive())
        sessionScreen->startStatusTimer();
}

void peltoMain::focusMessageEntryIfShown()
{
    if (current == sessionScreen)
        sessionScreen->focusMessageEntry();
}

void peltoMain::clearSessionScreen()
{
    if (current != sessionScreen)
        return;
    sessionScreen->closePopups();
    sessionScreen->openConvo(nullptr, nullptr);
    sessionScreen->setUserList(nullptr, nullptr);
}

void peltoMain::stopMedia()
{
    stopCamera();
    destroyAudioRecorder();
    destroyAudioPlayer();
    closeVideoPlayer();
}

void peltoMain::setSessionScreenEnabled(bool enabled)
{
    sessionScreen->setEnabled(enabled);
}

QString peltoMain::loggedInUserName()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context)
        return QString();
    return context->userNameCache;
}

bool peltoMain::isLoggedInUser(QString user)
{
    const QString name = loggedInUserName();
    return !name.isEmpty() && user == name;
}

// --- Slots that do nothing ------------------------------------------------------------------

void peltoMain::resetStart() {}

void peltoMain::resetDone(PeltoService *) {}

void peltoMain::notifyviewStop() {}

void peltoMain::findContact(Contact *) {}
