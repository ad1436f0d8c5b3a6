#ifndef PELTOSERVICEGLOBALS_H
#define PELTOSERVICEGLOBALS_H

// Process-wide state of the request framework.
//
// Threads: every value here may be read and written from any thread: the
// limits' semaphores exist before any request, the counters and the flag are
// atomic, the reaper pointer is guarded inside its functions. The reaper
// stop's test seam is set and run on the thread that stops the framework.

#include "app/PeltoGlobals.h"

#include <atomic>
#include <functional>

class QSemaphore;
class PeltoReaper;
class PeltoService;

// The inactivity time-out of every request to the messaging server.
constexpr int requestTimeoutMs = 10000;

// Live services per type: raised by PeltoService::submit, lowered by the
// reaper after the service is deleted.
extern std::atomic<int> liveServiceCounts[PeltoServiceTypeCount];

// Set by the session close while it waits for the account's requests; the
// services that post for the account test it and post nothing more.
extern std::atomic<bool> loggingOut;

// The semaphore whose permit a service of this type holds while it is alive,
// or null for a type without a limit. Taken by the constructor (types 1, 3, 5,
// 7) or by the requester (4, 6); given back when the service reports done.
QSemaphore *serviceLimit(int type);

// The one reaper, made by the first submission; null before and after
// stopServiceReaper.
PeltoReaper *serviceReaper();
// Makes the reaper when none exists.
PeltoReaper *ensureServiceReaper();
// Hands every reap queued so far, then ends the reaper's thread, waits for
// it and deletes it. A later submission makes a new reaper.
void stopServiceReaper();
// Test seam: run by stopServiceReaper on its own thread once the reaper's
// end is asked for, before it waits for the reaper (a test holding the
// reaper lets it go here). Unset outside tests.
extern std::function<void()> reaperStopAsked;

// Every submitted service until the reaper deletes it (submit, reaper).
void noteServiceLive(PeltoService *service);
void noteServiceGone(PeltoService *service);

// The request framework's end, before the application object and the static
// objects go: every queued reap handled, the threads of services never
// released ended (the objects stay their requesters'), the reaper, the
// manager thread and the network thread with Qt's HTTP thread stopped. Run
// by main() after its event loop and, in every program that made the manager
// thread, as the first of Qt's post-routines; a second call does nothing
// more. Requests submitted later are not served.
void stopServiceFramework();
// Places stopServiceFramework before every post-routine registered so far
// (those run last-registered first); called as the framework starts and on
// each release, after which Qt's network and the store have registered theirs.
void keepServiceShutdownFirst();

// Local work on the session's store by a service of a type the close does
// not wait for as a whole (finding a conversation, validating users): counted
// from its start on the service's thread until its completion handlers have
// run. beginSessionWork fails, counting nothing, once the close has begun;
// the close waits for the count to fall to zero.
bool beginSessionWork();
void endSessionWork();

// True while a service of a type that the session close waits for (1, 2, 5,
// 6, 7, 9, 12) is alive, or session work is counted.
bool accountServicesAlive();
// The session close's wait: yields and processes the calling thread's events
// until accountServicesAlive() is false.
void waitForAccountServices();

#endif
