/*
 * Opens one message of the current conversation, looked up by the position given as argument. The
 * work is done on the spot: no request is submitted and nothing is waited for.
 */
#include "script/PeltoUnlock.h"

#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "script/PeltoScriptServices.h"

#include <QMutexLocker>

PeltoUnlock::PeltoUnlock()
    : PeltoScriptCommand(QStringLiteral("unlock"), PeltoScriptCommand::NeedsOpenConvo, 1, QStringLiteral("M"))
{
}

QString PeltoUnlock::help()
{
    return QStringLiteral("unlock message in current open convo");
}

bool PeltoUnlock::execute(QStringList words, bool lastResult)
{
    // Expiry cleanups delete messages under this lock: none goes while it is read here.
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    Q_UNUSED(lastResult)
    PeltoCore::PeltoMessage *message = messageAtPosition(words.at(1).toInt());
    // A position that yields no message makes the command fail with nothing opened.
    if (!message)
        return false;
    message->open();
    return true;
}
