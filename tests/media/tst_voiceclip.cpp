// The voice clip conversions: a 44.1 kHz capture to a WAV clip at 8 kHz and
// a clip back to 44.1 kHz samples to play. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer, so random and cut clips are checked too.

#include "media/VoiceClip.h"
#include "media/VoiceResampler.h"

#include "testlib/LinkedMediaMaker.h"
#include "testlib/VoiceSignal.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

// Checks both directions of the voice clip conversion by size, header fields and tone frequency. A
// 20 ms block is 1764 bytes at 44.1 kHz and 320 bytes in the 8 kHz clip, and each direction gives
// two blocks fewer than the whole blocks it gets. The table tests pin that rule at its edges, the
// sine test sends one tone through both directions, and the last two cover a converter that is not
// valid and arbitrary input. The tests share no buffers; each builds its own.
class TestVoiceClip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installLinkedMediaMaker(); }
    void captureToClip_data();
    void captureToClip();
    void clipToPlayback_data();
    void clipToPlayback();
    void sineKeepsItsFrequency();
    void noResamplerWritesNothing();
    void randomAndCutClipsPlaySafely();
};

namespace {

quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

void TestVoiceClip::captureToClip_data()
{
    QTest::addColumn<int>("captureBytes");
    QTest::addColumn<int>("clipBytes");
    // 5292 bytes are three blocks of 1764; less two, one block of 320 bytes follows the 44-byte
    // header.
    QTest::newRow("three blocks") << 5292 << 44 + 320;
    QTest::newRow("two seconds") << 176400 << 31404;
    // One byte short of three blocks: the part does not count and two blocks less two leave no
    // samples, but the header is still written.
    QTest::newRow("two blocks and a part") << 5291 << 44;
    QTest::newRow("empty") << 0 << 44;
    QTest::newRow("thirty seconds") << 2646000 << 44 + 320 * 1498;
}

void TestVoiceClip::captureToClip()
{
    QFETCH(int, captureBytes);
    QFETCH(int, clipBytes);
    QByteArray clip;
    QVERIFY(VoiceClip::fromCapture(VoiceTest::sine(440, 44100, captureBytes), &clip));
    // The size is compared first because a failed QCOMPARE returns: le16 and le32 check no bounds
    // and need the whole header to be there.
    QCOMPARE(clip.size(), clipBytes);
    QCOMPARE(VoiceClip::dataSize(captureBytes), qint64(clipBytes - 44));
    QCOMPARE(clip.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(clip, 4), quint32(clipBytes - 8));
    QCOMPARE(clip.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(le32(clip, 16), 16u);
    QCOMPARE(le16(clip, 20), quint16(1));
    QCOMPARE(le16(clip, 22), quint16(1));
    QCOMPARE(le32(clip, 24), 8000u);
    QCOMPARE(le32(clip, 28), 16000u);
    QCOMPARE(le16(clip, 32), quint16(2));
    QCOMPARE(le16(clip, 34), quint16(16));
    QCOMPARE(clip.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(clip, 40), quint32(clipBytes - 44));
}

void TestVoiceClip::clipToPlayback_data()
{
    QTest::addColumn<QByteArray>("clip");
    QTest::addColumn<int>("playedBytes");
    QByteArray twoSeconds = VoiceClip::header(31360) + VoiceTest::sine(440, 8000, 31360);
    QTest::newRow("two seconds") << twoSeconds << 169344;
    QTest::newRow("odd length") << twoSeconds + QByteArray(1, '\x7f') << 169344;
    QTest::newRow("under 960") << twoSeconds.left(959) << 0;
    // The length counts the header too: 960 / 320 = 3 blocks, less two, plays one of 1764 bytes,
    // while 959 bytes play none.
    QTest::newRow("960") << twoSeconds.left(960) << 1764;
    QTest::newRow("header alone") << VoiceClip::header(0) << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("odd and short") << QByteArray(3, 'x') << 0;
}

void TestVoiceClip::clipToPlayback()
{
    QFETCH(QByteArray, clip);
    QFETCH(int, playedBytes);
    QByteArray samples;
    QVERIFY(VoiceClip::toPlayback(clip, &samples));
    QCOMPARE(samples.size(), playedBytes);
}

// Capture -> clip -> playback keeps a 1 kHz tone at 1 kHz (within 2 %).
void TestVoiceClip::sineKeepsItsFrequency()
{
    const QByteArray capture = VoiceTest::sine(1000, 44100, 176400);
    // Measures the input first, so that a wrong result further down points to the conversion and
    // not to the signal or the measuring.
    QVERIFY(qAbs(VoiceTest::frequency(capture, 44100) - 1000) < 1);
    QByteArray clip;
    QVERIFY(VoiceClip::fromCapture(capture, &clip));
    QVERIFY(qAbs(VoiceTest::frequency(clip.mid(44), 8000) - 1000) < 20);
    QByteArray played;
    QVERIFY(VoiceClip::toPlayback(clip, &played));
    QVERIFY(qAbs(VoiceTest::frequency(played, 44100) - 1000) < 20);
}

// A converter that could not be made: no clip announcing samples never
// written, and no 8 kHz bytes handed out as 44.1 kHz.
void TestVoiceClip::noResamplerWritesNothing()
{
    VoiceResampler broken(0, 8000);
    QVERIFY(!broken.isValid());
    QByteArray clip("stale");
    QVERIFY(!VoiceClip::fromCapture(QByteArray(176400, '\0'), broken, &clip));
    QVERIFY(clip.isEmpty());
    QByteArray samples("stale");
    // The 1004 bytes are enough for one played block, so the empty result comes from the converter
    // and not from a short clip.
    QVERIFY(!VoiceClip::toPlayback(VoiceClip::header(320) + QByteArray(960, '\0'), broken, &samples));
    QVERIFY(samples.isEmpty());
}

void TestVoiceClip::randomAndCutClipsPlaySafely()
{
    QRandomGenerator random(33);
    const QByteArray whole = VoiceClip::header(31360) + VoiceTest::sine(300, 8000, 31360);
    for (int round = 0; round < 200; ++round) {
        QByteArray clip;
        if (round % 2) {
            // bounded() excludes its limit, so the + 1 lets the uncut clip turn up as well as the
            // empty one.
            clip = whole.left(int(random.bounded(whole.size() + 1)));
        } else {
            clip.resize(int(random.bounded(4000)));
            for (char &c : clip)
                c = char(random.bounded(256));
        }
        QByteArray samples;
        QVERIFY(VoiceClip::toPlayback(clip, &samples));
        // The size depends on the clip's length alone, whatever its header says: 3999 / 320 = 12,
        // less two, gives 17640 bytes. qMax covers clips under 640 bytes.
        QCOMPARE(samples.size(), qMax(0, clip.size() / 320 - 2) * 1764);
    }
}

QTEST_GUILESS_MAIN(TestVoiceClip)
#include "tst_voiceclip.moc"
