/*
 * Reads the named file whole, checks its header and submits the bytes to the open convo with the
 * staged time to live, then waits for the outcome. An unreadable file, a wrong format or a missing
 * convo ends the command with false before that.
 */
#include "script/PeltoSendAudio.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoMsgsendService.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr int clipHeaderSize = 44;

// Reads without a bounds check: the caller makes sure that two bytes exist at this offset.
quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
} // namespace

PeltoSendAudio::PeltoSendAudio()
    : PeltoScriptCommand(QStringLiteral("sendaudio"), PeltoScriptCommand::NeedsOpenConvo, 1, QStringLiteral("s"))
{
}

QString PeltoSendAudio::help()
{
    return QStringLiteral("send the voice clip in file s to the current convo");
}

// The size test must stay first, since the field reads rely on it. Fields are taken at fixed
// offsets, so a WAV file with another chunk before "data" is refused.
bool PeltoSendAudio::isVoiceClip(const QByteArray &bytes)
{
    return bytes.size() > clipHeaderSize && bytes.startsWith("RIFF") && bytes.mid(8, 8) == "WAVEfmt "
           && le32(bytes, 16) == 16 && le16(bytes, 20) == 1 && le16(bytes, 22) == 1 && le32(bytes, 24) == 8000
           && le16(bytes, 34) == 16 && bytes.mid(36, 4) == "data";
}

// Whatever is not a voice clip is refused before anything is sent: the peer
// would play any other bytes as 8 kHz samples.
bool PeltoSendAudio::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    QFile file(words.at(1));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray clip = file.readAll();
    // After a read error, readAll() may still return a partial clip with a valid header, so the
    // header test alone is not enough.
    if (file.error() != QFileDevice::NoError || !isVoiceClip(clip))
        return false;
    ScriptConsoleState &state = scriptConsoleState;
    PeltoCore::PeltoConvo *convo = state.openConvo();
    if (!convo)
        return false;
    sendBackOff();
    return submitAndWait(PeltoMsgsendService::PeltoMsgsendServiceForAudio(convo, clip, state.composeTtl, true),
                         &PeltoCommandLine::sendDone);
}
