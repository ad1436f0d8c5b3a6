/*
 * Feeds up to three command sources in turn to the script interpreter: the startup file, the given
 * script and standard input. The handlers here take the finished services; most of them record the
 * outcome in the shared scriptConsoleState and then release the service. Whatever a handler needs
 * from a service, such as its list, has to be read before that release.
 */
#include "script/PeltoCommandLine.h"

#include "script/PeltoScriptInterpreter.h"
#include "script/PeltoScriptRun.h"
#include "script/ScriptConsoleState.h"
#include "db/PeltoNotifyList.h"
#include "services/PeltoConvofindService.h"
#include "services/PeltoConvolistService.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"
#include "services/RegistrationState.h"
#include "services/PeltoService.h"
#include "services/PeltoUserlistService.h"

#include <QDir>
#include <QFileInfo>

// Passed as the source name when commands come from standard input and not from a file.
const char *const PeltoCommandLine::standardInputName = "<stdin>";

PeltoCommandLine::PeltoCommandLine(const QString &scriptPath, QObject *parent)
    : QThread(parent), scriptPath(scriptPath)
{
}

PeltoCommandLine::~PeltoCommandLine() = default;

// Keeps the credentials that preLoginRegistrationDone falls back on, so it has to be called before
// the registration finishes. The ID is lowercased, the password kept as typed.
void PeltoCommandLine::setPendingLogin(const QString &userId, const QString &password)
{
    pendingUserId = userId.toLower();
    pendingPassword = password;
}

QString PeltoCommandLine::startupScriptPath()
{
    return QDir::homePath() + QStringLiteral("/.peltoscripts.config");
}

void PeltoCommandLine::runConsole()
{
    const QString startup = startupScriptPath();
    // A missing startup file is simply skipped, and the result of running it is ignored, unlike
    // that of the given script.
    if (QFileInfo::exists(startup) && !scriptRun.endRequested()) {
        scriptRun.setPosition(startup, 0);
        runScriptFile(startup, false, QStringList());
    }
    if (!scriptPath.isEmpty() && !scriptRun.endRequested()) {
        scriptRun.setPosition(scriptPath, 0);
        if (!runScriptFile(scriptPath, false, QStringList()))
            exit(0);
    }
    if (standardInputCommands && !scriptRun.endRequested())
        interpretScript(true, scriptRun.input(), false, QStringList(), QString::fromLatin1(standardInputName));
    exit(0);
}

// The shared last step of most handlers. The success flag is read first, because the service must
// not be used after release.
void PeltoCommandLine::done(PeltoService *service)
{
    scriptConsoleState.completeRequest(service->success);
    PeltoService::release(service);
}

// Chains a login to the finished registration. No request is completed here: loginDone does that,
// so the outcome reported is the login's.
void PeltoCommandLine::preLoginRegistrationDone(PeltoService *ws)
{
    auto *registration = static_cast<PeltoRegistrationService *>(ws);
    QString userId = pendingUserId;
    QString password = pendingPassword;
    // The registration's pair is used only if both parts are filled in. Otherwise both pending
    // values stay, so an ID is never combined with the other source's password.
    if (registration->registration && !registration->registration->userId.isEmpty()
        && !registration->registration->password.isEmpty()) {
        userId = registration->registration->userId;
        password = registration->registration->password;
    }
    // The local copies carry the credentials from here on, so the fields can be cleared and the
    // registration released.
    pendingUserId.clear();
    pendingPassword.clear();
    PeltoService::release(ws);
    auto *login = new PeltoLoginService(userId, password);
    // Connected before submitting, so that a quick login can't finish unheard.
    connect(login, &PeltoService::serviceExecuteDone, this, &PeltoCommandLine::loginDone);
    PeltoService::submit(login);
}

void PeltoCommandLine::loginDone(PeltoService *ls)
{
    // Set before done, so the flag is current when the request is reported complete. A failed
    // login sets it to false.
    scriptConsoleState.loggedIn = ls->success;
    done(ls);
}

void PeltoCommandLine::userListDone(PeltoService *uls)
{
    PeltoNotifyList *list = static_cast<PeltoUserlistService *>(uls)->result;
    // A null list is stored too and replaces the earlier one; only the connections are skipped.
    scriptConsoleState.setUserList(list);
    if (list) {
        connect(list, &PeltoNotifyList::addedItem, this, &PeltoCommandLine::userlistAdd);
        connect(list, &PeltoNotifyList::deletedItem, this, &PeltoCommandLine::userlistDel);
        connect(list, &PeltoNotifyList::changedItem, this, &PeltoCommandLine::userlistChg);
    }
    done(uls);
}

// Follows the same steps as userListDone, for the conversation list.
void PeltoCommandLine::convoListDone(PeltoService *cls)
{
    PeltoNotifyList *list = static_cast<PeltoConvolistService *>(cls)->result;
    scriptConsoleState.setConvoList(list);
    if (list) {
        connect(list, &PeltoNotifyList::addedItem, this, &PeltoCommandLine::convolistAdd);
        connect(list, &PeltoNotifyList::deletedItem, this, &PeltoCommandLine::convolistDel);
        connect(list, &PeltoNotifyList::changedItem, this, &PeltoCommandLine::convolistChg);
    }
    done(cls);
}

// The list announcements need no action; the connections only keep the
// lists' change signals going somewhere in the console's thread.
void PeltoCommandLine::userlistAdd(PeltoDBObject *) {}
void PeltoCommandLine::userlistDel(PeltoDBObject *) {}
void PeltoCommandLine::userlistChg(PeltoDBObject *) {}
void PeltoCommandLine::convolistAdd(PeltoDBObject *) {}
void PeltoCommandLine::convolistDel(PeltoDBObject *) {}
void PeltoCommandLine::convolistChg(PeltoDBObject *) {}
// PeltoCloseConvo disconnects these three from the message list when the conversation is closed.
void PeltoCommandLine::msglistAdd(PeltoDBObject *) {}
void PeltoCommandLine::msglistDel(PeltoDBObject *) {}
void PeltoCommandLine::msglistChg(PeltoDBObject *) {}

void PeltoCommandLine::registrationDone(PeltoService *svc) { done(svc); }

// Counts failures in a row, not in total: fail, fail, success, fail leaves 1.
void PeltoCommandLine::sendDone(PeltoService *send)
{
    if (send->success)
        scriptConsoleState.sendFailures = 0;
    else
        ++scriptConsoleState.sendFailures;
    done(send);
}

void PeltoCommandLine::validateDone(PeltoService *vs) { done(vs); }
void PeltoCommandLine::validateContactDone(PeltoService *vc) { done(vc); }
void PeltoCommandLine::recvDone(PeltoService *rs) { done(rs); }
void PeltoCommandLine::accountinfoDone(PeltoService *ais) { done(ais); }
void PeltoCommandLine::idchangeDone(PeltoService *is) { done(is); }
void PeltoCommandLine::blockDone(PeltoService *bp) { done(bp); }
void PeltoCommandLine::privacyDone(PeltoService *pp) { done(pp); }
void PeltoCommandLine::privacyChgDone(PeltoService *pp) { done(pp); }
void PeltoCommandLine::fetchbackupDone(PeltoService *fb) { done(fb); }
void PeltoCommandLine::suspendDone(PeltoService *fb) { done(fb); }
void PeltoCommandLine::googleDone(PeltoService *abt) { done(abt); }

// Releases the service without completing a request, so the outcome of the downloads is not
// recorded in the console state.
void PeltoCommandLine::downloadsDone(PeltoService *ds)
{
    PeltoService::release(ds);
}

// ---- The conversation find -------------------------------------------------

void PeltoCommandLine::convofindDone(PeltoService *find)
{
    auto *service = static_cast<PeltoConvofindService *>(find);
    scriptConsoleState.setConvoFind(nullptr);
    // A failed find also closes whatever conversation was open, as the state is then given null.
    scriptConsoleState.setOpenConvo(service->success ? service->result : nullptr);
    // Success here needs a conversation as well: a service that succeeded with a null result
    // counts as failed. That is why done, which passes on the bare flag, isn't used.
    scriptConsoleState.completeRequest(service->success && service->result);
    PeltoService::release(find);
}
