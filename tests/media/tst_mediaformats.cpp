// The camera's microphone and a video's sound take a device only in the
// sample format they write or read (mono signed 16-bit): a device that offers
// another format is refused, or for playback given the sound resampled to a
// rate it takes. The devices are those of a PulseAudio server of the test's
// own; what they offer is the test's (AudioPlayback::offeredFormat,
// QtCameraSource::offeredFormat). A playing video's picture and sound threads
// carry names the exit check knows.

#include "MediaFixtures.h"

#include "media/AudioPlayback.h"
#include "media/QtCameraSource.h"
#include "media/VideoPlayer.h"
#include "media/VoiceAudioFormat.h"
#include "testlib/ExitThreadCheck.h"
#include "testlib/LinkedMediaMaker.h"
#include "testlib/TestPulseServer.h"

#include <QApplication>
#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

TestPulseServer *pulse = nullptr;

QAudioFormat pcm(int rate, int channels, int bits, QAudioFormat::SampleType type)
{
    QAudioFormat format = VoiceAudioFormat::mono16(rate);
    format.setChannelCount(channels);
    format.setSampleSize(bits);
    format.setSampleType(type);
    return format;
}

// A device that offers only these formats: a wanted one that is among them,
// else the first.
std::function<QAudioFormat(const QAudioDeviceInfo &, const QAudioFormat &)> offering(const QList<QAudioFormat> &formats)
{
    return [formats](const QAudioDeviceInfo &, const QAudioFormat &wanted) {
        return formats.contains(wanted) ? wanted : formats.first();
    };
}

} // namespace

class TestMediaFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(pulse && pulse->isUp(), "pulseaudio did not start");
        QVERIFY(!QAudioDeviceInfo::defaultInputDevice().isNull());
        QVERIFY(!QAudioDeviceInfo::defaultOutputDevice().isNull());
        cameraOffer = QtCameraSource::offeredFormat;
        playbackOffer = AudioPlayback::offeredFormat;
    }

    void cleanup()
    {
        QtCameraSource::offeredFormat = cameraOffer;
        AudioPlayback::offeredFormat = playbackOffer;
    }

    void cameraMicrophone_data()
    {
        QTest::addColumn<QAudioFormat>("offered");
        QTest::addColumn<bool>("opened");
        QTest::newRow("mono 16-bit 44100") << VoiceAudioFormat::mono16(44100) << true;
        QTest::newRow("stereo") << pcm(44100, 2, 16, QAudioFormat::SignedInt) << false;
        QTest::newRow("48000") << VoiceAudioFormat::mono16(48000) << false;
        QTest::newRow("float") << pcm(44100, 1, 32, QAudioFormat::Float) << false;
        QTest::newRow("8-bit") << pcm(44100, 1, 8, QAudioFormat::UnSignedInt) << false;
    }

    void cameraMicrophone()
    {
        QFETCH(QAudioFormat, offered);
        QFETCH(bool, opened);
        QtCameraSource::offeredFormat = offering({offered});
        QObject owner;
        QAudioInput *input = QtCameraSource::openMicrophone(QAudioDeviceInfo::defaultInputDevice(), &owner);
        QCOMPARE(input != nullptr, opened);
        if (input)
            QCOMPARE(input->format(), VoiceAudioFormat::mono16(44100));
    }

    void videoSound_data()
    {
        QTest::addColumn<QList<QAudioFormat>>("offered");
        QTest::addColumn<int>("rate");
        QTest::newRow("the stream's rate")
            << QList<QAudioFormat>{VoiceAudioFormat::mono16(44100)} << 44100;
        QTest::newRow("resampled to 48000")
            << QList<QAudioFormat>{pcm(44100, 2, 16, QAudioFormat::SignedInt), VoiceAudioFormat::mono16(48000)}
            << 48000;
        QTest::newRow("stereo only") << QList<QAudioFormat>{pcm(44100, 2, 16, QAudioFormat::SignedInt)} << 0;
        QTest::newRow("float only") << QList<QAudioFormat>{pcm(44100, 1, 32, QAudioFormat::Float)} << 0;
        QTest::newRow("an odd rate only") << QList<QAudioFormat>{VoiceAudioFormat::mono16(22050)} << 0;
    }

    // A video with a 44.1 kHz sound track.
    void videoSound()
    {
        QFETCH(QList<QAudioFormat>, offered);
        QFETCH(int, rate);
        AudioPlayback::offeredFormat = offering(offered);
        const QByteArray video = fixtures.fixture(QStringLiteral("av.mp4"));
        QVERIFY(!video.isEmpty());
        AudioPlayback playback(nullptr, video, QAudioDeviceInfo::defaultOutputDevice());
        QCOMPARE(playback.canPlay(), rate != 0);
        if (rate != 0)
            QCOMPARE(playback.outputFormat(), VoiceAudioFormat::mono16(rate));
    }

    // Both threads of a playing video are ours by their names, so one left
    // running past main fails the test that left it (ExitThreadCheck).
    void playingThreadsKnownToExitCheck()
    {
        VideoPlayer player(nullptr);
        player.setMedia(fixtures.fixture(QStringLiteral("av.mp4")));
        player.play();
        QVERIFY(player.isPictureThreadRunning());
        QVERIFY(player.isSoundThreadRunning());
        const auto ours = [](const char *name) {
            const std::vector<std::string> threads = ExitThreadCheck::ourThreads();
            return std::find(threads.begin(), threads.end(), name) != threads.end();
        };
        const auto listed = [] {
            QString names;
            for (const std::string &name : ExitThreadCheck::ourThreads())
                names += QStringLiteral(" [%1]").arg(QString::fromStdString(name));
            return QStringLiteral("ours:") + names;
        };
        // Qt names a thread as it starts; the video plays for a second.
        QTRY_VERIFY2_WITH_TIMEOUT(ours("PeltoVideoPlay") && ours("PeltoAudioPlay"), qPrintable(listed()), 10000);
        player.stop();
    }

private:
    MediaFixtures fixtures;
    std::function<QAudioFormat(const QAudioDeviceInfo &, const QAudioFormat &)> cameraOffer;
    std::function<QAudioFormat(const QAudioDeviceInfo &, const QAudioFormat &)> playbackOffer;
};

int main(int argc, char **argv)
{
    TestPulseServer server(1000);
    pulse = &server;
    QApplication app(argc, argv);
    installLinkedMediaMaker();
    TestMediaFormats test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mediaformats.moc"
