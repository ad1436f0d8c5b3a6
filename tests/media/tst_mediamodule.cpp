// The classes on FFmpeg come from a module loaded on first use: the real
// program reaches its login window without FFmpeg in memory, the module finds
// every one of our symbols it needs in the program, and the first voice clip
// or video loads it. This suite links none of the media module's classes and
// exports its symbols as the program does.

#include "media/MediaMaker.h"
#include "media/MediaModule.h"
#include "media/VideoPlayer.h"
#include "media/VoiceClip.h"
#include "testlib/LoadedModuleSupport.h"
#include "testlib/VoiceSignal.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// FFmpeg's libraries, as they are named in a process's mapped files.
const QStringList ffmpegLibraries = {QStringLiteral("libavformat"), QStringLiteral("libavcodec"),
                                     QStringLiteral("libavutil"), QStringLiteral("libswscale"),
                                     QStringLiteral("libswresample")};

} // namespace

class TestMediaModule : public QObject
{
    Q_OBJECT

private slots:
    void programStartsWithoutFFmpeg();
    void moduleFindsItsSymbolsInTheProgram();
    void voiceClipLoadsTheModuleOnFirstUse();
    void videoPlayerComesFromTheModule();
};

void TestMediaModule::programStartsWithoutFFmpeg()
{
    QString failure;
    QStringList parts = ffmpegLibraries;
    parts << QStringLiteral("libQt5Widgets") << QLatin1String(MediaModule::fileName);
    const QStringList mapped = LoadedModule::mappedAtLoginWindow(QStringLiteral(PELTO_EXE), parts, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(mapped.filter(QStringLiteral("libQt5Widgets")).size() > 0);
    QCOMPARE(mapped.filter(QStringLiteral("libQt5Widgets")), mapped);
}

void TestMediaModule::moduleFindsItsSymbolsInTheProgram()
{
    QCOMPARE(LoadedModule::symbolsMissingFromProgram(QStringLiteral(PELTO_MEDIA_MODULE), QStringLiteral(PELTO_EXE)),
             QStringList());
}

void TestMediaModule::voiceClipLoadsTheModuleOnFirstUse()
{
    QCOMPARE(LoadedModule::mappedFiles(QCoreApplication::applicationPid(), ffmpegLibraries), QStringList());
    MediaModule::setModulePath(QStringLiteral(PELTO_MEDIA_MODULE));

    // One second of capture: 50 blocks of 20 ms, the first two dropped.
    QByteArray clip;
    QVERIFY(VoiceClip::fromCapture(VoiceTest::sine(440, VoiceClip::captureRate, 88200), &clip));
    QCOMPARE(clip.size(), VoiceClip::headerSize + 48 * VoiceClip::clipBlockBytes);
    QVERIFY(qAbs(VoiceTest::frequency(clip.mid(VoiceClip::headerSize), VoiceClip::clipRate) - 440) < 10);
    QVERIFY(!LoadedModule::mappedFiles(QCoreApplication::applicationPid(), {QLatin1String(MediaModule::fileName)}).isEmpty());
    QVERIFY(!LoadedModule::mappedFiles(QCoreApplication::applicationPid(), {QStringLiteral("libswresample")}).isEmpty());
}

void TestMediaModule::videoPlayerComesFromTheModule()
{
    MediaModule::setModulePath(QStringLiteral(PELTO_MEDIA_MODULE));
    MediaMaker *maker = MediaModule::maker();
    QVERIFY(maker);
    VideoPlayer *player = maker->videoPlayer(nullptr);
    QVERIFY(player);
    QCOMPARE(player->metaObject()->className(), "VideoPlayer");
    // Bytes that are no video: nothing opens, nothing plays.
    player->setMedia(QByteArray(4096, 'x'));
    QCOMPARE(player->duration(), 0.0);
    player->stop();
    delete player;
    QVERIFY(!maker->hasPlayableStreams(QStringLiteral(PELTO_EXE)));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestMediaModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mediamodule.moc"
