// The classes on FFmpeg come from a module loaded on first use: the real
// program reaches its login window without FFmpeg in memory, the module finds
// every one of our symbols it needs in the program, and the first voice clip
// or video loads it. This suite links none of the media module's classes and
// exports its symbols as the program does.

#include "media/MediaMaker.h"
#include "media/MediaModule.h"
#include "media/VideoPlayer.h"
#include "media/VoiceClip.h"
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

// The mapped files of process `pid` whose path contains one of `parts`.
QStringList mappedFiles(const QString &pid, const QStringList &parts)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    QSet<QString> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString file = QString::fromUtf8(line.mid(slash));
        for (const QString &part : parts) {
            if (QFileInfo(file).fileName().contains(part))
                files.insert(file);
        }
    }
    QStringList sorted = files.values();
    sorted.sort();
    return sorted;
}

QString self()
{
    return QString::number(QCoreApplication::applicationPid());
}

// The dynamic symbols of `file`: defined ones, or the undefined ones that
// name no library version (ours, not a system library's).
QSet<QString> dynamicSymbols(const QString &file, bool defined)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), defined ? QStringLiteral("--defined-only")
                                                                   : QStringLiteral("--undefined-only"),
                                    file});
    if (!nm.waitForFinished(60000) || nm.exitCode() != 0)
        return {};
    QSet<QString> symbols;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QString name = QString::fromUtf8(fields.last());
        const QByteArray kind = fields.at(fields.size() - 2);
        if (defined)
            symbols.insert(name.section(QLatin1Char('@'), 0, 0));
        else if (kind == "U" && !name.contains(QLatin1Char('@')))
            symbols.insert(name);
    }
    return symbols;
}

// The defined dynamic symbols of every library `file` needs. In a sanitized
// build these hold the runtime's hooks, which name no version either.
QSet<QString> symbolsOfNeededLibraries(const QString &file)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {file});
    if (!ldd.waitForFinished(60000) || ldd.exitCode() != 0)
        return {};
    QSet<QString> symbols;
    for (const QByteArray &line : ldd.readAllStandardOutput().split('\n')) {
        const int arrow = line.indexOf("=> /");
        if (arrow < 0)
            continue;
        const QByteArray path = line.mid(arrow + 3).split(' ').first();
        symbols.unite(dynamicSymbols(QString::fromUtf8(path), true));
    }
    return symbols;
}

} // namespace

class TestMediaModule : public QObject
{
    Q_OBJECT

private slots:
    void programStartsWithoutFFmpeg();
    void moduleFindsItsSymbolsInTheProgram();
    void voiceClipLoadsTheModuleOnFirstUse();
    void videoPlayerComesFromTheModule();

private:
    QProcess *startProgram(const QString &runtimeDir, const QString &dataHome);
};

QProcess *TestMediaModule::startProgram(const QString &runtimeDir, const QString &dataHome)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(PELTO_EXE), QStringList());
    return process;
}

void TestMediaModule::programStartsWithoutFFmpeg()
{
    QTemporaryDir runtime;
    QTemporaryDir data;
    QVERIFY(runtime.isValid() && data.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess *first = startProgram(runtime.path(), data.path());
    QVERIFY(first->waitForStarted(10000));
    // Its data directory is made once it holds the instance lock; a second
    // start from then on finds it, and ends well only once the first answers
    // from its event loop, after its login window is shown.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data.filePath(QStringLiteral("Pelto, LLC/Pelto"))).isDir(), 30000);
    QProcess *second = startProgram(runtime.path(), data.path());
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
    const QString pid = QString::number(first->processId());
    QVERIFY(!mappedFiles(pid, {QStringLiteral("libQt5Widgets")}).isEmpty());
    QCOMPARE(mappedFiles(pid, ffmpegLibraries), QStringList());
    QCOMPARE(mappedFiles(pid, {QLatin1String(MediaModule::fileName)}), QStringList());
    first->kill();
    first->waitForFinished(10000);
}

void TestMediaModule::moduleFindsItsSymbolsInTheProgram()
{
    const QSet<QString> needed = dynamicSymbols(QStringLiteral(PELTO_MEDIA_MODULE), false);
    const QSet<QString> exported = dynamicSymbols(QStringLiteral(PELTO_EXE), true);
    QVERIFY(!needed.isEmpty());
    QVERIFY(!exported.isEmpty());
    QSet<QString> unresolved = needed - exported;
    if (!unresolved.isEmpty())
        unresolved -= symbolsOfNeededLibraries(QStringLiteral(PELTO_MEDIA_MODULE));
    QStringList missing = unresolved.values();
    missing.sort();
    QCOMPARE(missing, QStringList());
}

void TestMediaModule::voiceClipLoadsTheModuleOnFirstUse()
{
    QCOMPARE(mappedFiles(self(), ffmpegLibraries), QStringList());
    MediaModule::setModulePath(QStringLiteral(PELTO_MEDIA_MODULE));

    // One second of capture: 50 blocks of 20 ms, the first two dropped.
    QByteArray clip;
    QVERIFY(VoiceClip::fromCapture(VoiceTest::sine(440, VoiceClip::captureRate, 88200), &clip));
    QCOMPARE(clip.size(), VoiceClip::headerSize + 48 * VoiceClip::clipBlockBytes);
    QVERIFY(qAbs(VoiceTest::frequency(clip.mid(VoiceClip::headerSize), VoiceClip::clipRate) - 440) < 10);
    QVERIFY(!mappedFiles(self(), {QLatin1String(MediaModule::fileName)}).isEmpty());
    QVERIFY(!mappedFiles(self(), {QStringLiteral("libswresample")}).isEmpty());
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
