/*
 * Copies the audio of a message in the open conversation into a file, and gives false when the
 * message is not there or the write fails.
 */
#include "script/PeltoSaveAudio.h"

#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "script/PeltoScriptFiles.h"
#include "script/PeltoScriptServices.h"

#include <QMutexLocker>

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
    // Expiry cleanups delete messages under this lock: none goes while it is read here.
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    Q_UNUSED(lastResult)
    PeltoCore::PeltoMessage *message = messageAtPosition(words.at(1).toInt());
    if (!message)
        return false;
    const QByteArray audio = message->audioBody();
    // A message without audio is a failure: no file is made, and one that exists under the name
    // stays untouched.
    if (audio.isEmpty())
        return false;
    return writeWholeFile(words.at(2), audio);
}
