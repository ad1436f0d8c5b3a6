/*
 * Delegates the key refresh to a validator service for the one user and waits for its completion
 * signal instead of a network reply of its own. When that arrives, the waiting messages are
 * checked against the stored keys, the validator is released and this service reports done.
 */
#include "services/PeltoUserKeyUpdateService.h"

#include <QSemaphore>

#include "db/PeltoInbox.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserKeyUpdateMan.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoUserValidatorService.h"

PeltoUserKeyUpdateService::PeltoUserKeyUpdateService(PeltoCore::PeltoUser *user_, PeltoCore::PeltoInbox *message,
                                                     const QString &appId_)
    : PeltoService(requestTimeoutMs)
    , user(user_)
    , waitingMessages{message}
    , appId(appId_)
{
    type = 0;
}

PeltoUserKeyUpdateService::~PeltoUserKeyUpdateService() = default;

void PeltoUserKeyUpdateService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    auto *validator = new PeltoUserValidatorService(QList<PeltoCore::PeltoUser *>{user}, appId);
    // Type 4 leaves its permit to the requester, so it is taken here before submitting. This may
    // block the service's own thread until another validation ends.
    if (QSemaphore *limit = serviceLimit(validator->type))
        limit->acquire();
    connect(validator, &PeltoService::serviceExecuteDone, this, &PeltoUserKeyUpdateService::keyupdateResponse);
    PeltoService::submit(validator);
}

void PeltoUserKeyUpdateService::keyupdateResponse(PeltoService *svc)
{
    disconnect(svc, &PeltoService::serviceExecuteDone, this, &PeltoUserKeyUpdateService::keyupdateResponse);
    // Whatever the validation gave, the senders are checked with the keys
    // now stored: one still unknown is final.
    const auto check = [](PeltoCore::PeltoInbox *message) {
        if (message->deleted)
            return;
        // The sender is checked in open state 2 alone, but the waiting mark is cleared in other
        // states too. A deleted message is left untouched.
        if (message->openState() == 2)
            message->checkSender(true);
        message->waitingForKey = false;
    };
    for (PeltoCore::PeltoInbox *message : qAsConst(waitingMessages)) {
        // With a manager, the check goes through it, since a listed pointer may no longer be valid
        // and must not be read here first.
        if (manager)
            manager->checkWaiting(message, check);
        else
            check(message);
    }
    // The validator is released by the service that made it, after the messages are done and
    // before completion is reported.
    PeltoService::release(svc);
    success = true;
    emit serviceExecuted(this);
}
