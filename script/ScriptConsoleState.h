#ifndef SCRIPTCONSOLESTATE_H
#define SCRIPTCONSOLESTATE_H

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

#include "db/PeltoMessage.h"

class PeltoCommandLine;
class PeltoConvofindService;
class PeltoMsgsendService;
class PeltoNotifyList;

namespace PeltoCore {
class PeltoConvo;
class PeltoUser;
}

// The console's process-wide state: login, the request being waited for, the
// lists and objects the commands work on, and what is being composed.
//
// Threads: the console thread runs the commands and reads everything; the
// completion slots of PeltoCommandLine write the request outcome, the login
// flag, the send failures and the list pointers from the thread of
// `consoleObject`. The flags and counters are atomic (the request status is
// written before the request state is set to done, and read after it); the
// pointers are read and written under one mutex. The compose fields and
// `localContacts` belong to the console thread alone.
class ScriptConsoleState
{
public:
    enum RequestState { Idle = 0, Pending = 1, Done = 2 };
    enum RequestStatus { Success = 1, Failure = 2 };

    std::atomic<bool> loggedIn{false};
    std::atomic<int> requestState{Idle};
    std::atomic<int> requestStatus{0};
    std::atomic<int> sendFailures{0};
    std::atomic<bool> waitEnabled{true};
    std::atomic<int> traceLevel{2};

    PeltoNotifyList *convoList() const;
    void setConvoList(PeltoNotifyList *list);
    PeltoNotifyList *userList() const;
    void setUserList(PeltoNotifyList *list);
    PeltoCore::PeltoConvo *openConvo() const;
    void setOpenConvo(PeltoCore::PeltoConvo *convo);
    PeltoConvofindService *convoFind() const;
    void setConvoFind(PeltoConvofindService *find);
    PeltoMsgsendService *composing() const;
    void setComposing(PeltoMsgsendService *send);
    PeltoCommandLine *consoleObject() const;
    void setConsoleObject(PeltoCommandLine *console);

    // The outcome of a request, as a completion slot records it.
    void completeRequest(bool succeeded);

    QString composeText;
    QList<PeltoCore::PeltoAttachmentRecord> composeAttachments;
    qint32 composeTtl = 0;
    QList<PeltoCore::PeltoUser *> localContacts;

    // How the console thread sleeps while it waits or pauses; tests replace
    // it to run without wall time.
    std::function<void(int milliseconds)> sleep;

    ScriptConsoleState();
    // Back to the start values (the sleep function included).
    void reset();

private:
    mutable QMutex pointerLock;
    PeltoNotifyList *convoListValue = nullptr;
    PeltoNotifyList *userListValue = nullptr;
    PeltoCore::PeltoConvo *openConvoValue = nullptr;
    PeltoConvofindService *convoFindValue = nullptr;
    PeltoMsgsendService *composingValue = nullptr;
    PeltoCommandLine *consoleObjectValue = nullptr;
};

extern ScriptConsoleState scriptConsoleState;

// Waits for the request of the last command (below); `result` comes back
// unchanged when waiting is off or nothing was requested.
bool waitForCompletion(bool result);

// Polls a pending request until its slot has recorded the outcome, whatever
// the wait switch says; stops early when the run is to end.
void waitWhilePending();

// The pause before a message is submitted after failed sends.
void sendBackOff();

#endif
