/*
 * Each play method checks its switches in the settings, then has soundFile turn a sound name into
 * a path and gives that path to the port.
 */
#include "mainwindow/PeltoSounds.h"

#include "mainwindow/PeltoSettings.h"
#include "mainwindow/SoundPort.h"

#include <QFile>

PeltoSounds::PeltoSounds(PeltoSettings &settings, SoundPort *port)
    : settings(settings), port(port)
{
}

// Defined here because destroying the unique_ptr needs the complete SoundPort, which the header
// only declares.
PeltoSounds::~PeltoSounds() = default;

QString PeltoSounds::soundFile(const QString &name)
{
    const QString plugin = QLatin1String(":/plugin/") + name + QLatin1String(".wav");
    // Looked up on each call; the built-in path is returned without checking that it exists.
    if (QFile::exists(plugin))
        return plugin;
    return QLatin1String(":/audio/pelto_") + name + QLatin1String(".wav");
}

void PeltoSounds::playIncomingSound(bool messageIsIncoming)
{
    if (settings.audio() && messageIsIncoming && settings.audioIncoming())
        port->play(soundFile(QStringLiteral("incoming")));
}

void PeltoSounds::playDestructSound()
{
    if (settings.audio() && settings.audioDestruct())
        port->play(soundFile(QStringLiteral("destruct")));
}

void PeltoSounds::playContactSound()
{
    if (settings.audioContact())
        port->play(soundFile(QStringLiteral("outgoing")));
}

void PeltoSounds::playNewMessagesSound(bool inOpenConversation)
{
    if (settings.audio() && settings.audioConvo() && !inOpenConversation)
        port->play(soundFile(QStringLiteral("incoming")));
}
