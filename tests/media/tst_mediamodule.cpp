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
    QTemporaryDir runtime;
    QTemporaryDir data;
    QVERIFY(runtime.isValid() && data.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess *first = LoadedModule::startProgram(this, QStringLiteral(PELTO_EXE), runtime.path(), data.path());
    QVERIFY(first->waitForStarted(10000));
    // Its data directory is made once it holds the instance lock; a second
    // start from then on finds it, and ends well only once the first answers
    // from its event loop, after its login window is shown.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data.filePath(QStringLiteral("Pelto, LLC/Pelto"))).isDir(), 30000);
    QProcess *second = LoadedModule::startProgram(this, QStringLiteral(PELTO_EXE), runtime.path(), data.path());
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
    const qint64 pid = first->processId();
    QVERIFY(!LoadedModule::mappedFiles(pid, {QStringLiteral("libQt5Widgets")}).isEmpty());
    QCOMPARE(LoadedModule::mappedFiles(pid, ffmpegLibraries), QStringList());
    QCOMPARE(LoadedModule::mappedFiles(pid, {QLatin1String(MediaModule::fileName)}), QStringList());
    first->kill();
    first->waitForFinished(10000);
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
