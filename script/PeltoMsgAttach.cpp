#include "script/PeltoMsgAttach.h"

#include "app/PeltoUtil.h"
#include "db/PeltoMessage.h"
#include "script/ScriptConsoleState.h"

#include <QFile>

PeltoMsgAttach::PeltoMsgAttach()
    : PeltoScriptCommand(QStringLiteral("attach"), PeltoScriptCommand::NeedsOpenConvo, 1, QStringLiteral("s"))
{
}

QString PeltoMsgAttach::help()
{
    return QStringLiteral("attach an item to the current message. -clear to clear the list");
}

// Only a picture, a video or a PDF can be sent; any other file (or one that
// cannot be read) is refused here rather than sent as an empty attachment.
bool PeltoMsgAttach::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    const QString name = words.at(1);
    if (name == QLatin1String("-clear")) {
        state.composeAttachments.clear();
        return true;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    PeltoCore::PeltoAttachmentRecord record;
    record.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    record.kind = PeltoUtil::attachmentTypeForData(record.bytes);
    if (record.kind != 2 && record.kind != 4 && record.kind != 5)
        return false;
    state.composeAttachments.append(record);
    return true;
}
