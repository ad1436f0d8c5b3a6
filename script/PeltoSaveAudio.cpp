#include "script/PeltoSaveAudio.h"

#include "db/PeltoMessage.h"
#include "script/PeltoScriptFiles.h"
#include "script/PeltoScriptServices.h"

PeltoSaveAudio::PeltoSaveAudio()
    : PeltoScriptCommand(QStringLiteral("saveaudio"), PeltoScriptCommand::NeedsOpenConvo, 2, QStringLiteral("Ms"))
{
}

QString PeltoSaveAudio::help()
{
    return QStringLiteral("save message M's audio content in file");
}

bool PeltoSaveAudio::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoCore::PeltoMessage *message = messageAtPosition(words.at(1).toInt());
    if (!message)
        return false;
    const QByteArray audio = message->audioBody();
    if (audio.isEmpty())
        return false;
    return writeWholeFile(words.at(2), audio);
}
