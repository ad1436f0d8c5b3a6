/*
 * Removes one message of the open conversation, chosen by position, and returns the outcome of
 * remove(). A position without a message makes the command fail.
 */
#include "script/PeltoDelMessage.h"

#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "script/PeltoScriptServices.h"

#include <QMutexLocker>

PeltoDelMessage::PeltoDelMessage()
    : PeltoScriptCommand(QStringLiteral("delmsg"), PeltoScriptCommand::NeedsOpenConvo, 1, QStringLiteral("M"))
{
}

QString PeltoDelMessage::help()
{
    return QStringLiteral("delete the Mth message from the current convo");
}

bool PeltoDelMessage::execute(QStringList words, bool lastResult)
{
    // Expiry cleanups delete messages under this lock: none goes while it is read here.
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    Q_UNUSED(lastResult)
    PeltoCore::PeltoMessage *message = messageAtPosition(words.at(1).toInt());
    if (!message)
        return false;
    // Lookup and removal share one hold of the cleanup lock, so an expiry cleanup cannot delete
    // the message between them.
    return message->remove();
}
