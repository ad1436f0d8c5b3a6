#include "script/ScriptConsoleState.h"

#include "script/PeltoScriptRun.h"

#include <QMutexLocker>
#include <QThread>

ScriptConsoleState scriptConsoleState;

namespace {

void sleepMilliseconds(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

// One poll of a pending request: 10 ms.
const int pollMilliseconds = 10;
// A little under a minute of polls before a waiting command gives up.
const int pollLimit = 5999;

} // namespace

ScriptConsoleState::ScriptConsoleState()
    : sleep(sleepMilliseconds)
{
}

void ScriptConsoleState::reset()
{
    loggedIn = false;
    requestState = Idle;
    requestStatus = 0;
    sendFailures = 0;
    waitEnabled = true;
    traceLevel = 2;
    {
        QMutexLocker lock(&pointerLock);
        convoListValue = nullptr;
        userListValue = nullptr;
        openConvoValue = nullptr;
        convoFindValue = nullptr;
        composingValue = nullptr;
        consoleObjectValue = nullptr;
    }
    composeText.clear();
    composeAttachments.clear();
    composeTtl = 0;
    localContacts.clear();
    sleep = sleepMilliseconds;
}

#define PELTO_GUARDED_POINTER(Type, getter, setter, field) \
    Type *ScriptConsoleState::getter() const                \
    {                                                       \
        QMutexLocker lock(&pointerLock);                    \
        return field;                                       \
    }                                                       \
    void ScriptConsoleState::setter(Type *value)            \
    {                                                       \
        QMutexLocker lock(&pointerLock);                    \
        field = value;                                      \
    }

PELTO_GUARDED_POINTER(PeltoNotifyList, convoList, setConvoList, convoListValue)
PELTO_GUARDED_POINTER(PeltoNotifyList, userList, setUserList, userListValue)
PELTO_GUARDED_POINTER(PeltoCore::PeltoConvo, openConvo, setOpenConvo, openConvoValue)
PELTO_GUARDED_POINTER(PeltoConvofindService, convoFind, setConvoFind, convoFindValue)
PELTO_GUARDED_POINTER(PeltoMsgsendService, composing, setComposing, composingValue)
PELTO_GUARDED_POINTER(PeltoCommandLine, consoleObject, setConsoleObject, consoleObjectValue)

#undef PELTO_GUARDED_POINTER

void ScriptConsoleState::completeRequest(bool succeeded)
{
    requestStatus = succeeded ? Success : Failure;
    requestState = Done;
}

namespace {

// Polls until the slot has recorded the outcome, then takes it (idle again).
// False after the poll limit (the request stays pending) or when the run ends.
bool pollUntilDone()
{
    ScriptConsoleState &state = scriptConsoleState;
    int polls = 0;
    while (state.requestState == ScriptConsoleState::Pending) {
        if (polls == pollLimit || scriptRun.shouldStop())
            return false;
        state.sleep(pollMilliseconds);
        ++polls;
    }
    const bool succeeded = state.requestStatus == ScriptConsoleState::Success;
    state.requestState = ScriptConsoleState::Idle;
    return succeeded;
}

} // namespace

bool waitForCompletion(bool result)
{
    if (!scriptConsoleState.waitEnabled || scriptConsoleState.requestState == ScriptConsoleState::Idle)
        return result;
    return pollUntilDone();
}

void waitWhilePending()
{
    // The switch only decides whether a command waits for its own request:
    // the next command always waits, and never by spinning.
    while (scriptConsoleState.requestState == ScriptConsoleState::Pending && !scriptRun.shouldStop())
        pollUntilDone();
    if (scriptConsoleState.requestState == ScriptConsoleState::Done)
        scriptConsoleState.requestState = ScriptConsoleState::Idle;
}

void sendBackOff()
{
    const int failures = scriptConsoleState.sendFailures;
    if (failures != 0)
        scriptConsoleState.sleep((failures % 10) * 100);
}
