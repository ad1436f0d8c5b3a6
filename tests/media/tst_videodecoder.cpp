// The video decoder against files made by the ffmpeg tool: every picture in
// order and as the tool converts it, stream facts, and inputs that must not open.

#include "MediaFixtures.h"
#include "media/VideoDecoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QRandomGenerator>
#include <QtTest>

// Feeds fixture files to VideoDecoder as byte arrays and compares what comes out with counts and
// pictures that MediaFixtures supplies. The decoding path is openFromMemory, then seekNextFrame to
// advance and getFrame to fetch the picture, until seekNextFrame returns false. The two slots
// ending in _data fill a table, and Qt Test runs the slot of the same name once for each row. The
// tests share the fixtures member but build their own decoders, so no decoder state passes between
// them.
class TestVideoDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesEveryPicture_data();
    void decodesEveryPicture();
    void rotationTurnsAsTheToolShows();
    void refusesInput_data();
    void refusesInput();
    void truncatedDataEndsEarly();
    void zeroRateFallsBackTo30();
    void reopenAndClose();

private:
    MediaFixtures fixtures;
};

void TestVideoDecoder::initTestCase()
{
    // The level is global to libavutil. Without this the deliberately broken inputs would fill the
    // test output with library messages.
    av_log_set_level(AV_LOG_QUIET);
}

void TestVideoDecoder::decodesEveryPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("withSound");

    QTest::newRow("h264 b-frames aac, index at end") << "av.mp4" << QSize(320, 240) << 0 << true;
    QTest::newRow("index at start") << "faststart.mp4" << QSize(320, 240) << 0 << true;
    QTest::newRow("no sound") << "silent.mp4" << QSize(320, 240) << 0 << false;
    // A row of 318 RGB888 pixels takes 954 bytes, which QImage pads to 956, so code that treats
    // the rows as contiguous goes wrong here.
    QTest::newRow("padded rows") << "padded.mp4" << QSize(318, 238) << 0 << false;
    // The size is that of the picture before turning: the decoder reports 90 degrees but leaves
    // the pixels at 320x240.
    QTest::newRow("rotate 90") << "rotate90.mp4" << QSize(320, 240) << 90 << false;
    QTest::newRow("portrait") << "portrait.mp4" << QSize(180, 320) << 0 << false;
    QTest::newRow("mpeg-4 in avi") << "mpeg4.avi" << QSize(320, 240) << 0 << false;
}

// Returns the largest difference in a single colour byte, so 200 against 197 gives 3. Both images
// must hold three bytes per pixel, and b must be at least as large as a, because only a's size
// bounds the loops. Going through constScanLine for each row keeps padding bytes out of the
// comparison.
static int maxChannelDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x)
            worst = qMax(worst, qAbs(int(p[x]) - int(q[x])));
    }
    return worst;
}

void TestVideoDecoder::decodesEveryPicture()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(int, rotation);
    QFETCH(bool, withSound);

    const QByteArray bytes = fixtures.fixture(name);
    QVERIFY(!bytes.isEmpty());
    const int expectedCount = fixtures.countFrames(name);
    // At least two pictures are needed for the order check below to mean anything.
    QVERIFY(expectedCount > 1);

    VideoDecoder decoder;
    QVERIFY(decoder.openFromMemory(bytes));
    QVERIFY(decoder.isOpen());
    QCOMPARE(decoder.rotation(), rotation);
    QCOMPARE(decoder.audioStreamIndex() >= 0, withSound);
    QCOMPARE(decoder.frameRate(), qint64(25));
    QVERIFY(qAbs(decoder.duration() - 1.0) < 0.1);

    QImage image;
    // An open decoder has no picture until the first seekNextFrame.
    QVERIFY(!decoder.getFrame(image));
    int count = 0;
    // Starting below zero lets a first timestamp of 0 pass the strict comparison.
    qint64 lastPts = -1;
    while (decoder.seekNextFrame()) {
        QVERIFY(decoder.getFrame(image));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image.size(), size);
        QVERIFY2(decoder.lastPts() > lastPts, "pictures out of order");
        lastPts = decoder.lastPts();
        if (count == 0) {
            const QImage reference = fixtures.firstFrameRgb(name, size.width(), size.height());
            QVERIFY(!reference.isNull());
            QVERIFY2(maxChannelDifference(image, reference) <= 2, "first picture differs from the tool's");
        }
        ++count;
    }
    // Delayed pictures are drained at the end too.
    QCOMPARE(count, expectedCount);
    // Reaching the end also takes the last picture away; getFrame must not hand it out again.
    QVERIFY(!decoder.getFrame(image));
    QVERIFY(!decoder.seekNextFrame());
}

void TestVideoDecoder::rotationTurnsAsTheToolShows()
{
    VideoDecoder decoder;
    QVERIFY(decoder.openFromMemory(fixtures.fixture("rotate90.mp4")));
    QVERIFY(decoder.seekNextFrame());
    QImage image;
    QVERIFY(decoder.getFrame(image));
    // The player turns pictures by the rotation in degrees, clockwise on screen.
    QTransform turn;
    turn.rotate(decoder.rotation());
    const QImage turned = image.transformed(turn);
    const QImage shown = fixtures.firstFrameRgb("rotate90.mp4", 240, 320, true);
    QVERIFY(!shown.isNull());
    // Sizes must match first, since maxChannelDifference reads the second image within the bounds
    // of the first.
    QCOMPARE(turned.size(), shown.size());
    // The comparison reads three bytes per pixel, so the turned image is brought to that format
    // whatever transformed() returned.
    QVERIFY(maxChannelDifference(turned.convertToFormat(QImage::Format_RGB888), shown) <= 2);
}

void TestVideoDecoder::refusesInput_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray av = fixtures.fixture("av.mp4");
    QVERIFY(!av.isEmpty());
    QByteArray random(64 * 1024, '\0');
    // The fixed seed produces the same noise in each run, so a failure can be repeated.
    QRandomGenerator rng(20261214);
    for (char &c : random)
        c = char(rng.bounded(256));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("png picture") << fixtures.fixture("picture.png");
    QTest::newRow("random bytes") << random;
    QTest::newRow("sound only") << fixtures.fixture("sound.m4a");
    QTest::newRow("9000x16 over the cap") << fixtures.fixture("wide.mp4");
    QTest::newRow("first 100 bytes") << av.left(100);
    // The index sits at the end of this file, so the first half has picture data but nothing that
    // describes it.
    QTest::newRow("index at end cut off") << av.left(av.size() / 2);
    QTest::newRow("text") << QByteArray("#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n");
}

void TestVideoDecoder::refusesInput()
{
    QFETCH(QByteArray, bytes);
    VideoDecoder decoder;
    QVERIFY(!decoder.openFromMemory(bytes));
    // A refused open must leave the object unusable but harmless: the calls below return false.
    QVERIFY(!decoder.isOpen());
    QVERIFY(!decoder.seekNextFrame());
    QImage image;
    QVERIFY(!decoder.getFrame(image));
}

void TestVideoDecoder::truncatedDataEndsEarly()
{
    // With the index first, a cut-off file still opens and plays what it has.
    const QByteArray full = fixtures.fixture("faststart.mp4");
    QVERIFY(!full.isEmpty());
    VideoDecoder decoder;
    // Two thirds is enough to keep the leading index and some pictures while losing the last ones,
    // hence the two-sided check on the count.
    QVERIFY(decoder.openFromMemory(full.left(full.size() * 2 / 3)));
    int count = 0;
    while (decoder.seekNextFrame())
        ++count;
    QVERIFY(count > 0);
    QVERIFY(count < fixtures.countFrames("faststart.mp4"));
}

void TestVideoDecoder::zeroRateFallsBackTo30()
{
    VideoDecoder decoder;
    QVERIFY(decoder.openFromMemory(fixtures.fixture("slow.mp4")));
    // The rate is a whole number, and this fixture must report the fallback of 30 and still
    // decode.
    QCOMPARE(decoder.frameRate(), qint64(30));
    QVERIFY(decoder.seekNextFrame());
}

void TestVideoDecoder::reopenAndClose()
{
    VideoDecoder decoder;
    QVERIFY(decoder.openFromMemory(fixtures.fixture("silent.mp4")));
    QVERIFY(decoder.seekNextFrame());
    // Opening again starts over with the new video.
    QVERIFY(decoder.openFromMemory(fixtures.fixture("padded.mp4")));
    QVERIFY(decoder.seekNextFrame());
    QImage image;
    QVERIFY(decoder.getFrame(image));
    // The first video is 320x240, so this size shows that the picture comes from the second one.
    QCOMPARE(image.size(), QSize(318, 238));
    // A failed open leaves it closed.
    QVERIFY(!decoder.openFromMemory(QByteArray("not a video")));
    QVERIFY(!decoder.seekNextFrame());
    // Closing after a failed open has to be harmless.
    decoder.close();
    QVERIFY(!decoder.isOpen());
}

// No application object is created, so tests added here cannot count on an event loop.
QTEST_APPLESS_MAIN(TestVideoDecoder)
#include "tst_videodecoder.moc"
