/*
 * Copies one attachment of a message in the open conversation into a file. The result is false
 * when the message or the attachment is not there, or the file could not be written in full.
 */
#include "script/PeltoSaveAttachment.h"

#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "script/PeltoScriptFiles.h"
#include "script/PeltoScriptServices.h"

#include <QMutexLocker>

PeltoSaveAttachment::PeltoSaveAttachment()
    : PeltoScriptCommand(QStringLiteral("saveatt"), PeltoScriptCommand::NeedsOpenConvo, 3, QStringLiteral("MAs"))
{
}

QString PeltoSaveAttachment::help()
{
    return QStringLiteral("save message M's attachment A in file");
}

bool PeltoSaveAttachment::execute(QStringList words, bool lastResult)
{
    // Expiry cleanups delete messages under this lock: none goes while it is read here.
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    Q_UNUSED(lastResult)
    PeltoCore::PeltoMessage *message = messageAtPosition(words.at(1).toInt());
    if (!message)
        return false;
    const QList<PeltoCore::PeltoAttachmentRecord> attachments = message->attachments();
    const int a = words.at(2).toInt();
    // The argument check ran before the wait for pending work, so the list may differ by now; at()
    // must not get an index outside it.
    if (a < 0 || a >= attachments.size())
        return false;
    return writeWholeFile(words.at(3), attachments.at(a).bytes);
}
