// A static plugin's sound takes the place of the built-in one of the same
// name; the others stay built in. This program links such a sound
// (pluginsounds.qrc), as a plugin build would.

#include "RecordingSoundPort.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/PeltoSounds.h"
#include "mainwindow/SoundPort.h"

#include <QtTest>


class tst_PluginSounds : public QObject
{
    Q_OBJECT
private slots:
    void pluginSoundReplacesTheBuiltInOne()
    {
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        PeltoSettings settings;
        settings.setValue(PeltoSettings::AudioIncoming, true);
        settings.setValue(PeltoSettings::AudioDestruct, true);
        QStringList heard;
        PeltoSounds sounds(settings, new RecordingSoundPort(&heard));
        sounds.playIncomingSound(true);
        sounds.playNewMessagesSound(false);
        sounds.playDestructSound();
        QCOMPARE(heard, (QStringList{QStringLiteral(":/plugin/incoming.wav"), QStringLiteral(":/plugin/incoming.wav"),
                                     QStringLiteral(":/audio/pelto_destruct.wav")}));
    }
};

QTEST_GUILESS_MAIN(tst_PluginSounds)
#include "tst_pluginsounds.moc"
