// The voice recorder and the clip player on devices without hardware: the
// microphone is fed blocks of a sine, the speaker reads as far as the test
// says. Signals reach the test the way they reach the session screen, queued
// through VoiceMedia.

#include "media/DevPlayer.h"
#include "media/DevRecord.h"
#include "media/VoiceClip.h"
#include "media/VoiceMedia.h"

#include "testlib/FakeVoiceDevices.h"
#include "testlib/LinkedMediaMaker.h"

#include <QAudioDeviceInfo>
#include <QSignalSpy>
#include <QtTest>

namespace {
constexpr int second = 88200;
}

class TestVoiceRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installLinkedMediaMaker(); }
    void init();
    void cleanup();
    void noMicrophoneNoRecorder_data();
    void noMicrophoneNoRecorder();
    void recordingWritesTheClip();
    void newRecordingDiscardsTheOldOne();
    void positionFollowsCapturedAudio();
    void captureKeepsAtMostTheLimit();
    void listeningPlaysTheCapture();
    void togglesEndEachOther();
    void playerPlaysToTheEnd();
    void underrunIsNotTheEnd();
    void shortClipEndsAtOnce();
    void noSpeakerNoPlayer();
    void defaultDevicesWithoutHardware();

private:
    // Feeds seconds of a 1 kHz sine in 20 ms blocks, one notification a second.
    void feedSeconds(int seconds);
    QList<uint> positions(QSignalSpy &spy);

    FakeVoiceDevices *devices = nullptr;
    VoiceMedia *media = nullptr;
};

void TestVoiceRecorder::init()
{
    auto owned = std::make_unique<FakeVoiceDevices>();
    devices = owned.get();
    media = new VoiceMedia(std::move(owned));
}

void TestVoiceRecorder::cleanup()
{
    delete media;
    media = nullptr;
}

void TestVoiceRecorder::feedSeconds(int seconds)
{
    for (int s = 0; s < seconds; ++s)
        devices->input->feed(VoiceTest::sine(1000, 44100, second));
}

QList<uint> TestVoiceRecorder::positions(QSignalSpy &spy)
{
    QList<uint> out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).toUInt());
    return out;
}

void TestVoiceRecorder::noMicrophoneNoRecorder_data()
{
    QTest::addColumn<bool>("hasInput");
    QTest::addColumn<bool>("inputStarts");
    QTest::newRow("no input device") << false << true;
    QTest::newRow("input does not start") << true << false;
}

void TestVoiceRecorder::noMicrophoneNoRecorder()
{
    QFETCH(bool, hasInput);
    QFETCH(bool, inputStarts);
    devices->hasInput = hasInput;
    devices->inputStarts = inputStarts;
    QVERIFY(!media->createAudioRecorder());
    QVERIFY(!media->hasRecorder());
    QVERIFY(!media->toggleAudioRecording());
    QVERIFY(media->recordedClip().isEmpty());
}

void TestVoiceRecorder::recordingWritesTheClip()
{
    QVERIFY(media->createAudioRecorder());
    QSignalSpy pos(media, &VoiceMedia::audioPos);
    QVERIFY(media->toggleAudioRecording());
    QVERIFY(devices->input->running());
    feedSeconds(2);
    QVERIFY(!media->toggleAudioRecording());
    QVERIFY(!devices->input->running());
    QTRY_COMPARE_WITH_TIMEOUT(pos.count(), 2, 5000);
    QCOMPARE(positions(pos), (QList<uint>{1, 2}));
    QCOMPARE(media->recordedSeconds(), 2.0);
    const QByteArray clip = media->recordedClip();
    QCOMPARE(clip.size(), 31404);
    QVERIFY(qAbs(VoiceTest::frequency(clip.mid(44), 8000) - 1000) < 20);
}

void TestVoiceRecorder::newRecordingDiscardsTheOldOne()
{
    QVERIFY(media->createAudioRecorder());
    QVERIFY(media->toggleAudioRecording());
    feedSeconds(2);
    QVERIFY(!media->toggleAudioRecording());
    QVERIFY(media->toggleAudioRecording());
    QVERIFY(media->recordedClip().isEmpty());
    devices->input->feed(VoiceTest::sine(1000, 44100, 5292));
    QVERIFY(!media->toggleAudioRecording());
    QCOMPARE(media->recordedClip().size(), 44 + 320);
    QCOMPARE(media->recordedSeconds(), 5292.0 / second);
}

// The position counts the audio written, not the device's notifications:
// 2.5 seconds in 100 ms blocks without one show 1 and 2, each once.
void TestVoiceRecorder::positionFollowsCapturedAudio()
{
    QVERIFY(media->createAudioRecorder());
    QSignalSpy pos(media, &VoiceMedia::audioPos);
    QVERIFY(media->toggleAudioRecording());
    const QByteArray tone = VoiceTest::sine(1000, 44100, second / 10);
    for (int block = 0; block < 25; ++block) {
        devices->input->feedQuietly(tone);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(positions(pos), (QList<uint>{1, 2}), 5000);
    devices->input->feed(QByteArray());
    QVERIFY(!media->toggleAudioRecording());
    QTest::qWait(20);
    QCOMPARE(positions(pos), (QList<uint>{1, 2}));
    QCOMPARE(media->recordedSeconds(), 2.5);
}

// Audio that arrives past the limit, even in one late burst, is not kept.
void TestVoiceRecorder::captureKeepsAtMostTheLimit()
{
    QVERIFY(media->createAudioRecorder());
    QSignalSpy pos(media, &VoiceMedia::audioPos);
    QVERIFY(media->toggleAudioRecording());
    devices->input->feedQuietly(VoiceTest::sine(1000, 44100, 29 * second));
    QTRY_COMPARE_WITH_TIMEOUT(positions(pos), (QList<uint>{29}), 5000);
    devices->input->feedQuietly(VoiceTest::sine(1000, 44100, 3 * second));
    QTRY_COMPARE_WITH_TIMEOUT(positions(pos), (QList<uint>{29, uint(DevRecord::maxSeconds)}), 5000);
    QVERIFY(!media->toggleAudioRecording());
    QCOMPARE(media->recordedSeconds(), double(DevRecord::maxSeconds));
    QCOMPARE(media->recordedClip().size(), 44 + VoiceClip::dataSize(DevRecord::maxSeconds * qint64(second)));
}

// Listening before sending plays the 44.1 kHz capture itself; its end
// reports the full length, and the output stays until the next toggle.
void TestVoiceRecorder::listeningPlaysTheCapture()
{
    QVERIFY(media->createAudioRecorder());
    QVERIFY(media->toggleAudioRecording());
    feedSeconds(2);
    QVERIFY(!media->toggleAudioRecording());
    QSignalSpy pos(media, &VoiceMedia::audioPos);
    QSignalSpy done(media, &VoiceMedia::playbackDone);
    QTRY_COMPARE_WITH_TIMEOUT(pos.count(), 2, 5000);
    pos.clear();

    QVERIFY(media->toggleRecordedPlayback());
    QPointer<FakeVoicePlayback> output = devices->output;
    QVERIFY(output);
    output->advance(second + 100);
    output->advance(2 * second);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QCOMPARE(positions(pos), (QList<uint>{1, 2, 2}));
    QCOMPARE(output->played, VoiceTest::sine(1000, 44100, second) + VoiceTest::sine(1000, 44100, second));

    QVERIFY(!media->toggleRecordedPlayback());
    QTRY_VERIFY_WITH_TIMEOUT(output.isNull(), 5000);
    QVERIFY(media->toggleRecordedPlayback());
    devices->output->advance(3 * second);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 5000);
    QCOMPARE(devices->output->played.size(), 2 * second);
}

void TestVoiceRecorder::togglesEndEachOther()
{
    QVERIFY(media->createAudioRecorder());
    QVERIFY(media->toggleAudioRecording());
    feedSeconds(1);
    // Listening during a capture ends it and writes the clip first.
    QVERIFY(media->toggleRecordedPlayback());
    QVERIFY(!devices->input->running());
    QCOMPARE(media->recordedClip().size(), 44 + VoiceClip::dataSize(second));
    QPointer<FakeVoicePlayback> output = devices->output;
    QVERIFY(output && output->running());
    // Recording during listening stops the playback.
    QVERIFY(media->toggleAudioRecording());
    QTRY_VERIFY_WITH_TIMEOUT(output.isNull(), 5000);
    QVERIFY(devices->input->running());
}

void TestVoiceRecorder::playerPlaysToTheEnd()
{
    const QByteArray clip = VoiceClip::header(31360) + VoiceTest::sine(1000, 8000, 31360);
    QVERIFY(media->createAudioPlayer(clip));
    QSignalSpy pos(media, &VoiceMedia::playerPos);
    QSignalSpy done(media, &VoiceMedia::playerDone);
    QVERIFY(media->toggleAudioPlayback());
    for (int i = 0; i < 4; ++i)
        devices->output->advance(second / 2);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QCOMPARE(positions(pos), (QList<uint>{0, 1, 1, 1, 1}));
    QCOMPARE(devices->output->played.size(), 169344);
    QVERIFY(qAbs(VoiceTest::frequency(devices->output->played, 44100) - 1000) < 20);
    // Played again after the end, it starts at the end and ends at once.
    QVERIFY(media->toggleAudioPlayback());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 5000);
    QCOMPARE(devices->output->played.size(), 169344);
}

// An output that runs dry on a busy machine goes idle and then plays on:
// neither the player nor the capture's playback ends there, and the
// positions never go back.
void TestVoiceRecorder::underrunIsNotTheEnd()
{
    QVERIFY(media->createAudioPlayer(VoiceClip::header(31360) + VoiceTest::sine(1000, 8000, 31360)));
    QSignalSpy pos(media, &VoiceMedia::playerPos);
    QSignalSpy done(media, &VoiceMedia::playerDone);
    QVERIFY(media->toggleAudioPlayback());
    devices->output->advance(second);
    devices->output->underrun();
    QTest::qWait(50);
    QCOMPARE(done.count(), 0);
    QVERIFY(devices->output->running());
    devices->output->advance(second);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QCOMPARE(positions(pos), (QList<uint>{1, 1, 1}));
    QCOMPARE(devices->output->played.size(), 169344);

    QVERIFY(media->createAudioRecorder());
    QVERIFY(media->toggleAudioRecording());
    feedSeconds(2);
    QVERIFY(!media->toggleAudioRecording());
    QSignalSpy listened(media, &VoiceMedia::playbackDone);
    QVERIFY(media->toggleRecordedPlayback());
    devices->output->advance(second);
    devices->output->underrun();
    QTest::qWait(50);
    QCOMPARE(listened.count(), 0);
    devices->output->advance(2 * second);
    QTRY_COMPARE_WITH_TIMEOUT(listened.count(), 1, 5000);
    QCOMPARE(devices->output->played.size(), 2 * second);
}

// Under 960 bytes nothing is played: the output turns idle at once.
void TestVoiceRecorder::shortClipEndsAtOnce()
{
    QVERIFY(media->createAudioPlayer(VoiceClip::header(320) + QByteArray(320, '\1')));
    QSignalSpy pos(media, &VoiceMedia::playerPos);
    QSignalSpy done(media, &VoiceMedia::playerDone);
    QVERIFY(media->toggleAudioPlayback());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QCOMPARE(positions(pos), (QList<uint>{0}));
    media->destroyAudioPlayer();
    QVERIFY(!media->hasPlayer());
    QVERIFY(!media->toggleAudioPlayback());
}

void TestVoiceRecorder::noSpeakerNoPlayer()
{
    devices->hasOutput = false;
    QVERIFY(!media->createAudioPlayer(VoiceClip::header(31360) + QByteArray(31360, '\0')));
    QVERIFY(!media->hasPlayer());
    QVERIFY(media->createAudioRecorder());
    QVERIFY(media->toggleAudioRecording());
    feedSeconds(1);
    QVERIFY(!media->toggleRecordedPlayback());
}

// The Qt Multimedia devices on a machine without sound hardware or server.
void TestVoiceRecorder::defaultDevicesWithoutHardware()
{
    if (!QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty())
        QSKIP("this machine has a microphone");
    VoiceMedia real(std::make_unique<QtVoiceDevices>());
    QVERIFY(!real.createAudioRecorder());
    QVERIFY(!real.toggleAudioRecording());
}

QTEST_GUILESS_MAIN(TestVoiceRecorder)
#include "tst_voicerecorder.moc"
