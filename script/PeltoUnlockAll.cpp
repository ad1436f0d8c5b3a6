#include "script/PeltoUnlockAll.h"

#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "script/PeltoScriptServices.h"

#include <QMutexLocker>

PeltoUnlockAll::PeltoUnlockAll()
    : PeltoScriptCommand(QStringLiteral("unlockall"), PeltoScriptCommand::NeedsOpenConvo, 0, QString())
{
}

QString PeltoUnlockAll::help()
{
    return QStringLiteral("unlock all messages in current open convo");
}

bool PeltoUnlockAll::execute(QStringList words, bool lastResult)
{
    // Expiry cleanups delete messages under this lock: none goes while it is read here.
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    for (PeltoCore::PeltoMessage *message : openConvoMessages())
        message->open();
    return true;
}
