#include "script/PeltoSaveAttachment.h"

#include "db/PeltoMessage.h"
#include "script/PeltoScriptFiles.h"
#include "script/PeltoScriptServices.h"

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
    Q_UNUSED(lastResult)
    PeltoCore::PeltoMessage *message = messageAtPosition(words.at(1).toInt());
    if (!message)
        return false;
    const QList<PeltoCore::PeltoAttachmentRecord> attachments = message->attachments();
    const int a = words.at(2).toInt();
    if (a < 0 || a >= attachments.size())
        return false;
    return writeWholeFile(words.at(3), attachments.at(a).bytes);
}
