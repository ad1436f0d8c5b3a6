#ifndef PELTOSCRIPTSERVICES_H
#define PELTOSCRIPTSERVICES_H

// What the commands that talk to the services and the database share: the
// request-and-wait pattern, the lookups by position, running another
// command's action, and the logged-in session they may touch.
//
// Threads: everything here runs in the console thread. The lists are read
// under their own semaphores; the completion slots run in the thread of the
// console object.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class PeltoCommandLine;
class PeltoService;
class PeltoSessionContext;

namespace PeltoCore {
class PeltoConvo;
class PeltoMessage;
class PeltoUser;
}

using PeltoCompletionSlot = void (PeltoCommandLine::*)(PeltoService *);

// Connects the service's completion to `slot` of the console object, marks
// the request pending, submits the service and returns the wait of true.
// Without a console object nothing could complete the request: the service
// is dropped unsubmitted and the result is false.
bool submitAndWait(PeltoService *service, PeltoCompletionSlot slot, Qt::ConnectionType type = Qt::AutoConnection);

// Runs the action of another command of the table without its check (as
// "logout" closes the open conversation); false when there is no such command.
bool runCommandAction(const QString &name);

// The object at that position of the list in key order, looked up under the
// list's semaphore; null when there is none (the list changed meanwhile).
PeltoCore::PeltoConvo *convoAtPosition(int position);
PeltoCore::PeltoMessage *messageAtPosition(int position);
PeltoCore::PeltoUser *userAtPosition(int position);

// The messages of the open conversation in key order (none without one).
QList<PeltoCore::PeltoMessage *> openConvoMessages();

// The logged-in session context, or null when the session was closed outside
// the console (or nobody is logged in): commands that act on the session
// return false then instead of touching a missing context.
PeltoSessionContext *liveSessionContext();

// This installation's app ID, fetched once and cached in the context.
QString cachedAppId(PeltoSessionContext *context);

// "$userid" and "$password" as texts (empty when unset or a number).
QString scriptUserId();
QString scriptPassword();

// Points the database file name (and the SID suffix, when one is in use) at
// this user ID. The ID must be a valid user ID first: it becomes part of a
// file name, so "../x" must never reach it. False when refused or when the
// database is still open.
bool useUserFiles(const QString &userId);

// Links (or, with `remove`, unlinks) the e-mail address or phone number of
// "{email|phone} string"; false for another kind or a refused request.
bool changeLinkedId(const QStringList &words, bool remove);

#endif
