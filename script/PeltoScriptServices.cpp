/*
 * Gives script commands their shared steps for requests, list lookups and account variables. A
 * request goes through submitAndWait, which ties the service's completion to a slot of the console
 * object and then waits; changeLinkedId takes the same path. Lookups by position meet in
 * itemAtPosition, which holds the list's semaphore only while it fetches, so the returned pointer
 * is not guarded afterwards. scriptConsoleState supplies the console object, the lists and the
 * login flag.
 */
#include "script/PeltoScriptServices.h"

#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoMessage.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptCommand.h"
#include "services/PeltoExternalIDLinkService.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariables.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoService.h"

bool submitAndWait(PeltoService *service, PeltoCompletionSlot slot, Qt::ConnectionType type)
{
    PeltoCommandLine *console = scriptConsoleState.consoleObject();
    if (!console) {
        delete service;
        return false;
    }
    // Connecting and marking the request pending both come before submit: a completion that
    // arrives quickly then finds its slot, and its state is not overwritten by Pending.
    QObject::connect(service, &PeltoService::serviceExecuteDone, console, slot, type);
    scriptConsoleState.requestState = ScriptConsoleState::Pending;
    PeltoService::submit(service);
    return waitForCompletion(true);
}

bool runCommandAction(const QString &name)
{
    PeltoScriptCommand *command = scriptCommandTable.value(name);
    // The action sees its own name as the only word and true as the last result, whatever the
    // calling command was given.
    return command && command->execute(QStringList{name}, true);
}

namespace {

PeltoDBObject *itemAtPosition(PeltoNotifyList *list, int position)
{
    if (!list || position < 0)
        return nullptr;
    const QList<QString> keys = list->keys();
    // Positions count from 0, so with three keys 2 is the last one accepted.
    if (position >= keys.size())
        return nullptr;
    list->semaphore.acquire();
    // The key may have left the list since keys() was read; value() then gives null.
    PeltoDBObject *item = list->items.value(keys.at(position));
    list->semaphore.release();
    return item;
}

} // namespace

PeltoCore::PeltoConvo *convoAtPosition(int position)
{
    return static_cast<PeltoCore::PeltoConvo *>(itemAtPosition(scriptConsoleState.convoList(), position));
}

PeltoCore::PeltoMessage *messageAtPosition(int position)
{
    PeltoCore::PeltoConvo *convo = scriptConsoleState.openConvo();
    return convo ? static_cast<PeltoCore::PeltoMessage *>(itemAtPosition(convo->messages(), position)) : nullptr;
}

PeltoCore::PeltoUser *userAtPosition(int position)
{
    return static_cast<PeltoCore::PeltoUser *>(itemAtPosition(scriptConsoleState.userList(), position));
}

QList<PeltoCore::PeltoMessage *> openConvoMessages()
{
    QList<PeltoCore::PeltoMessage *> messages;
    PeltoCore::PeltoConvo *convo = scriptConsoleState.openConvo();
    if (!convo)
        return messages;
    PeltoNotifyList *list = convo->messages();
    // The semaphore covers only the copying of pointers. A caller that uses the messages must keep
    // them from being deleted, as unsentMessageKeys does with the cleanup lock.
    list->semaphore.acquire();
    for (PeltoDBObject *item : qAsConst(list->items))
        messages.append(static_cast<PeltoCore::PeltoMessage *>(item));
    list->semaphore.release();
    return messages;
}

PeltoSessionContext *liveSessionContext()
{
    return scriptConsoleState.loggedIn ? PeltoSessionContext::current() : nullptr;
}

QString cachedAppId(PeltoSessionContext *context)
{
    return context->appIdCache;
}

QString scriptUserId()
{
    return scriptVariables.textValue(QStringLiteral("$userid"));
}

QString scriptPassword()
{
    return scriptVariables.textValue(QStringLiteral("$password"));
}

bool useUserFiles(const QString &userId)
{
    if (!PeltoUtil::isValidPeltoId(userId))
        return false;
    if (!setDatabaseNameSuffix(userId))
        return false;
    // Reached only once the database name was accepted, so a refusal leaves the SID suffix as it
    // was.
    if (PeltoUtil::hasSidSuffix())
        PeltoUtil::setSidSuffix(userId);
    return true;
}

bool changeLinkedId(const QStringList &words, bool remove)
{
    // The caller must pass at least three words, as at() does not tolerate a missing index.
    const QString kind = words.at(1);
    int kindCode = 0;
    if (kind == QLatin1String("email"))
        kindCode = 1;
    else if (kind == QLatin1String("phone"))
        kindCode = 2;
    else
        return false;
    return submitAndWait(new PeltoExternalIDLinkService(kindCode, words.at(2), remove), &PeltoCommandLine::idchangeDone);
}
