// The video encoder on synthetic pictures and sine chunks, read back with
// ffprobe/ffmpeg and with our own decoder.

#include "testlib/VoiceSignal.h"

#include "media/VideoDecoder.h"
#include "media/VideoEncoder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both sides are even, as 4:2:0 chroma needs: the colour planes are 240x135. The expected sizes
// and sample positions below are computed from these two.
constexpr int W = 480;
constexpr int H = 270;

QImage solid(QColor colour, int width = W, int height = H)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A white 40-pixel bar on black, its left edge at x.
QImage bar(int x)
{
    QImage image = solid(Qt::black);
    // The painter is a temporary that ends with this statement, so drawing is finished before the
    // image is returned.
    QPainter(&image).fillRect(x, 0, 40, H, Qt::white);
    return image;
}

// Returns an empty object if ffprobe cannot start, takes over a minute or exits with an error.
// Callers have to test for that, because missing values would otherwise read as 0 or empty text.
QJsonObject probe(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries",
             "format=format_name:stream=codec_type,codec_name,width,height,nb_frames,"
             "duration,channels,sample_rate",
             "-of", "json", path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Picks the first stream of the given type. With no match the result is empty, and the comparisons
// in the caller then fail on default values.
QJsonObject streamOf(const QJsonObject &facts, const QString &type)
{
    for (const QJsonValue &s : facts.value("streams").toArray())
        if (s.toObject().value("codec_type").toString() == type)
            return s.toObject();
    return {};
}

// The first picture as planar YUV 4:2:0, as the ffmpeg tool decodes it.
QByteArray firstPictureYuv(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-frames:v", "1", "-f",
                                       "rawvideo", "-pix_fmt", "yuv420p", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// Gives an empty list when the file cannot be read or opened, so callers check the list before
// taking a picture from it.
QList<QImage> decodeAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    VideoDecoder decoder;
    QList<QImage> pictures;
    if (!decoder.openFromMemory(file.readAll()))
        return {};
    QImage picture;
    while (decoder.seekNextFrame() && decoder.getFrame(picture))
        pictures << picture;
    return pictures;
}

// Encodes the pictures, one chunk of sine per 1/30 s of picture time.
bool encode(const QString &path, const QList<QImage> &pictures)
{
    VideoEncoder encoder;
    // Here 0 means success, whereas writeVideoFrame below signals failure with a negative value.
    if (encoder.open(path, W, H) != 0)
        return false;
    qint64 audioBytesDue = 0;
    for (const QImage &picture : pictures) {
        if (encoder.writeVideoFrame(picture) < 0)
            return false;
        // One picture lasts 1/30 s, which is 2940 bytes of 16-bit mono sound. Sound goes out in
        // chunks of 2048 and the rest is carried over: after the first picture 892 bytes remain,
        // after the second 1784, and the third reaches 4724 and sends two chunks. A remainder
        // under 2048 at the end is dropped.
        audioBytesDue += 44100 * 2 / 30;
        while (audioBytesDue >= 2048) {
            encoder.writeAudio(VoiceTest::sine(1000, 44100, 2048));
            audioBytesDue -= 2048;
        }
    }
    // Must come before the file is read back, since pictures may still be waiting inside the
    // encoder.
    encoder.close();
    return true;
}

} // namespace

// Most tests draw pictures, pass them through encode() and inspect the resulting file with
// ffprobe, the ffmpeg tool or decodeAll(). Raw YUV is used where exact levels matter, decoded RGB
// where position or detail does. The last two tests call the encoder directly to check its chunk
// counting and its behaviour when not open.
class tst_VideoEncoder : public QObject
{
    Q_OBJECT

private slots:
    void fileFacts_data();
    void fileFacts();
    void colours_data();
    void colours();
    void chromaFollowsLineSize();
    void narrowPictureIsCentred();
    void barMoves();
    void detailSurvivesTheRateCap();
    void audioChunks_data();
    void audioChunks();
    void unopenedEncoderIgnoresInput();

private:
    // Shared by the tests, which therefore use different file names; the folder is deleted with
    // the test object.
    QTemporaryDir dir;
};

void tst_VideoEncoder::fileFacts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pictures");
    QTest::newRow("300 pictures are 10 s") << "ten.mp4" << 300;
    // The container has to be MP4 even though the file name gives no hint of it.
    QTest::newRow("unknown extension still mp4") << "clip.pelto" << 15;
}

void tst_VideoEncoder::fileFacts()
{
    QFETCH(QString, name);
    QFETCH(int, pictures);
    QList<QImage> frames;
    // The modulus of 440 keeps the whole bar inside the picture: at i = 110 it starts again from x
    // = 0.
    for (int i = 0; i < pictures; ++i)
        frames << bar((i * 4) % (W - 40));
    const QString path = dir.filePath(name);
    QVERIFY(encode(path, frames));

    const QJsonObject facts = probe(path);
    QVERIFY2(!facts.isEmpty(), "ffprobe could not read the file");
    // ffprobe lists several names for this container family in one string, so the test looks for
    // mp4 within it.
    QVERIFY(facts.value("format").toObject().value("format_name").toString().contains("mp4"));
    const QJsonObject video = streamOf(facts, "video");
    const QJsonObject audio = streamOf(facts, "audio");
    QCOMPARE(video.value("codec_name").toString(), QString("h264"));
    QCOMPARE(video.value("width").toInt(), W);
    QCOMPARE(video.value("height").toInt(), H);
    // Every picture is in the file, even those still inside the encoder at close.
    QCOMPARE(video.value("nb_frames").toString().toInt(), pictures);
    // Compared in hundredths of a second: 300 pictures give 1000 and 15 give 50.
    QCOMPARE(qRound(video.value("duration").toString().toDouble() * 100), pictures * 100 / 30);
    QCOMPARE(audio.value("codec_name").toString(), QString("aac"));
    QCOMPARE(audio.value("channels").toInt(), 1);
    QCOMPARE(audio.value("sample_rate").toString(), QString("44100"));
}

void tst_VideoEncoder::colours_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("luma");
    // White and black land on 235 and 16, the ends of limited-range luma, rather than on 255 and
    // 0.
    QTest::newRow("white") << QColor(Qt::white) << 235;
    QTest::newRow("black") << QColor(Qt::black) << 16;
}

void tst_VideoEncoder::colours()
{
    QFETCH(QColor, colour);
    QFETCH(int, luma);
    const QString path = dir.filePath(QStringLiteral("colour-%1.mp4").arg(luma));
    QVERIFY(encode(path, QList<QImage>() << solid(colour) << solid(colour) << solid(colour)));
    const QByteArray yuv = firstPictureYuv(path);
    // One full luma plane and two quarter-size chroma planes make 194400 bytes. This also keeps
    // the offsets below within the array.
    QCOMPARE(yuv.size(), W * H * 3 / 2);
    // Where char is signed, 235 would read as -21 without the uchar step.
    const auto at = [&](int offset) { return int(uchar(yuv.at(offset))); };
    const int centre = (H / 2) * W + W / 2;
    // The U plane starts after the W * H luma bytes and has rows of W / 2, so its middle is 129600
    // + 67 * 240 + 120 = 145800. The V sample lies one plane, W * H / 4 bytes, further on.
    const int chromaCentre = W * H + (H / 4) * (W / 2) + W / 4;
    QVERIFY2(qAbs(at(centre) - luma) <= 1, qPrintable(QString::number(at(centre))));
    QVERIFY2(qAbs(at(chromaCentre) - 128) <= 1, "U");
    QVERIFY2(qAbs(at(chromaCentre + W * H / 4) - 128) <= 1, "V");
}

// Left half red, right half blue: chroma rows written at the wrong distance
// would drift sideways down the picture.
void tst_VideoEncoder::chromaFollowsLineSize()
{
    QImage image = solid(Qt::blue);
    QPainter(&image).fillRect(0, 0, W / 2, H, Qt::red);
    const QString path = dir.filePath("halves.mp4");
    QVERIFY(encode(path, QList<QImage>() << image << image << image));
    const QList<QImage> pictures = decodeAll(path);
    QVERIFY(!pictures.isEmpty());
    const QImage &decoded = pictures.first();
    // A wrong row distance adds up from row to row, so the bottom sample shows it most. The
    // columns, 120 and 360, are the middles of the halves, away from the blurred colour edge.
    for (int y : {4, H / 2, H - 4}) {
        const QColor left = decoded.pixelColor(W / 4, y);
        const QColor right = decoded.pixelColor(3 * W / 4, y);
        QVERIFY2(left.red() > 180 && left.blue() < 80, qPrintable(QString("left row %1").arg(y)));
        QVERIFY2(right.blue() > 180 && right.red() < 80, qPrintable(QString("right row %1").arg(y)));
    }
}

void tst_VideoEncoder::narrowPictureIsCentred()
{
    const QString path = dir.filePath("narrow.mp4");
    QVERIFY(encode(path, QList<QImage>() << solid(Qt::white, 360, 270) << solid(Qt::white, 360, 270)));
    const QList<QImage> pictures = decodeAll(path);
    QVERIFY(!pictures.isEmpty());
    const QImage &decoded = pictures.first();
    // A 360-pixel picture in a 480-pixel frame leaves 60 black pixels on each side, so x = 20 and
    // x = 460 fall in the borders.
    QVERIFY(qGray(decoded.pixel(20, H / 2)) < 30);
    QVERIFY(qGray(decoded.pixel(W / 2, H / 2)) > 225);
    QVERIFY(qGray(decoded.pixel(W - 20, H / 2)) < 30);
}

void tst_VideoEncoder::barMoves()
{
    QList<QImage> frames;
    for (int i = 0; i < 10; ++i)
        frames << bar(20 + i * 40);
    const QString path = dir.filePath("bar.mp4");
    QVERIFY(encode(path, frames));
    const QList<QImage> pictures = decodeAll(path);
    // Also guards the access to picture 9 below.
    QCOMPARE(pictures.size(), frames.size());
    for (int i : {0, 9}) {
        // The middle of the bar in picture i: 40 for the first and 400 for the last.
        const int x = 20 + i * 40 + 20;
        QVERIFY2(qGray(pictures.at(i).pixel(x, H / 2)) > 180, qPrintable(QString::number(i)));
    }
    // The bar covered x = 40 in the first picture and must be gone from there in the last, so a
    // repeated first picture fails.
    QVERIFY(qGray(pictures.at(9).pixel(40, H / 2)) < 60);
}

// A capped rate below the bit rate turns libx264 into a ~1 kbit/s constant
// rate with the coarsest quantiser; a checkerboard then turns to mush.
void tst_VideoEncoder::detailSurvivesTheRateCap()
{
    QImage board(W, H, QImage::Format_RGB32);
    // Squares of 16 pixels: the parity of the column and row numbers picks white or black, so x =
    // 16, y = 0 is white.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            board.setPixel(x, y, ((x / 16 + y / 16) & 1) ? 0xffffffff : 0xff000000);
    const QString path = dir.filePath("board.mp4");
    QVERIFY(encode(path, QList<QImage>() << board << board << board << board << board));
    const QList<QImage> pictures = decodeAll(path);
    QVERIFY(!pictures.isEmpty());
    const QImage decoded = pictures.last().convertToFormat(QImage::Format_RGB32);
    qint64 error = 0;
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3)
            error += qAbs(qGray(decoded.pixel(x, y)) - qGray(board.pixel(x, y)));
    // Every third pixel both ways gives 90 * 160 = 14400 samples, matching the loops exactly
    // because both sides divide by 3. An even mid-grey picture would score about 127.
    const double mean = double(error) / ((H / 3) * (W / 3));
    QVERIFY2(mean < 25, qPrintable(QString::number(mean)));
}

void tst_VideoEncoder::audioChunks_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("frames");
    QTest::newRow("one short of a frame") << 2047 << 0;
    QTest::newRow("one frame") << 2048 << 1;
    // One call uses at most one chunk and the surplus is not counted, which is why encode() above
    // hands over 2048 bytes at a time.
    QTest::newRow("two frames' worth uses one") << 4096 << 1;
}

void tst_VideoEncoder::audioChunks()
{
    QFETCH(int, bytes);
    QFETCH(int, frames);
    VideoEncoder encoder;
    QCOMPARE(encoder.open(dir.filePath("audio.mp4"), W, H), 0);
    // An AAC frame holds 1024 samples, at two bytes each in mono.
    QCOMPARE(encoder.audioChunkBytes(), 2048);
    encoder.writeAudio(VoiceTest::sine(440, 44100, bytes));
    QCOMPARE(encoder.audioFramesWritten(), frames);
    encoder.close();
}

void tst_VideoEncoder::unopenedEncoderIgnoresInput()
{
    VideoEncoder encoder;
    // Writing to an encoder that is not open is ignored and returns 0, not a negative error.
    QCOMPARE(encoder.writeVideoFrame(solid(Qt::white)), 0);
    encoder.writeAudio(QByteArray(2048, '\0'));
    encoder.close();
    QCOMPARE(encoder.picturesWritten(), 0);
    QCOMPARE(encoder.audioFramesWritten(), 0);
    QVERIFY(!encoder.isOpen());
    QCOMPARE(encoder.open(dir.filePath("no/such/folder/x.mp4"), W, H), 1);
}

// A core application without a GUI is enough, because the drawing here only fills rectangles in
// QImage.
QTEST_GUILESS_MAIN(tst_VideoEncoder)
#include "tst_videoencoder.moc"
