/*
 * Hands each file to QSound's static play and keeps no player object.
 */
#include "mainwindow/SoundPort.h"

#include <QSound>

void QSoundPort::play(const QString &file)
{
    QSound::play(file);
}
