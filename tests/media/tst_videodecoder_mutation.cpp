// Seeded mutations of real videos through open and decode. Built with
// AddressSanitizer and UndefinedBehaviorSanitizer over the decoder's own
// sources, so a bad read, overflow or leak fails the test.

#include "MediaFixtures.h"
#include "media/VideoDecoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QtTest>

#include <random>

class TestVideoDecoderMutation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mutatedVideosNeverCrash_data();
    void mutatedVideosNeverCrash();

private:
    MediaFixtures fixtures;
};

namespace {

constexpr int casesPerFixture = 100;

QByteArray mutate(QByteArray bytes, std::mt19937 &rng)
{
    auto pick = [&rng](int bound) { return bound > 0 ? int(rng() % unsigned(bound)) : 0; };
    const int kind = pick(6);
    const int at = pick(bytes.size());
    switch (kind) {
    case 0: // flip a few bytes
        for (int i = pick(16) + 1; i > 0; --i)
            bytes[pick(bytes.size())] = char(rng());
        break;
    case 1: // cut short
        bytes.truncate(at);
        break;
    case 2: // overwrite a run with noise
        for (int i = 0, n = pick(256) + 1; i < n && at + i < bytes.size(); ++i)
            bytes[at + i] = char(rng());
        break;
    case 3: { // insert noise
        QByteArray noise(pick(512) + 1, '\0');
        for (char &c : noise)
            c = char(rng());
        bytes.insert(at, noise);
        break;
    }
    case 4: // drop a run
        bytes.remove(at, pick(1024) + 1);
        break;
    default: { // a box or chunk size field gone wrong
        const quint32 sizes[] = {0, 1, 7, 8, 0x7fffffff, 0xffffffff, quint32(rng())};
        const quint32 size = sizes[pick(7)];
        if (at + 4 <= bytes.size()) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char(size >> (24 - 8 * i));
        }
        break;
    }
    }
    return bytes;
}

} // namespace

void TestVideoDecoderMutation::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
}

void TestVideoDecoderMutation::mutatedVideosNeverCrash_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("seed");
    QTest::newRow("index at start") << "small-start.mp4" << 0x5eed01u;
    QTest::newRow("index at end") << "small-end.mp4" << 0x5eed02u;
    QTest::newRow("avi") << "small.avi" << 0x5eed03u;
}

void TestVideoDecoderMutation::mutatedVideosNeverCrash()
{
    QFETCH(QString, name);
    QFETCH(uint, seed);
    const QByteArray original = fixtures.fixture(name);
    QVERIFY(!original.isEmpty());
    std::mt19937 rng(seed);
    int opened = 0;
    int pictures = 0;
    VideoDecoder decoder;
    for (int i = 0; i < casesPerFixture; ++i) {
        const QByteArray bytes = mutate(original, rng);
        if (!decoder.openFromMemory(bytes))
            continue;
        ++opened;
        QImage image;
        for (int n = 0; n < 200 && decoder.seekNextFrame(); ++n) {
            QVERIFY(decoder.getFrame(image));
            QVERIFY(image.width() <= VideoDecoder::maxPictureSide && image.height() <= VideoDecoder::maxPictureSide);
            ++pictures;
        }
    }
    decoder.close();
    qInfo("%s: %d of %d mutations opened, %d pictures decoded", qPrintable(name), opened,
          casesPerFixture, pictures);
    // Most single mutations leave a playable file: the loop really decodes.
    QVERIFY(opened > casesPerFixture / 4);
}

QTEST_APPLESS_MAIN(TestVideoDecoderMutation)
#include "tst_videodecoder_mutation.moc"
