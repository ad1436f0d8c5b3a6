// The video player window driven headless: pictures reach the label on the
// clock with or without sound, countdown and slider rules, portrait videos,
// unplayable media, and stopping at any moment.

#include "MediaFixtures.h"
#include "app/PeltoGlobals.h"
#include "media/VideoPlayer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QLabel>
#include <QSlider>
#include <QtTest>

// Drives VideoPlayer through setMedia, play and stop, and watches it from outside: child widgets
// found by object name, the display signal of its VideoPlayback child, and whether its picture and
// sound threads run. The countdown and slider tests skip playback and call the player's update
// methods directly. The playback tests keep the event loop turning while they wait, so that the
// window can update. The global dataDirectory is set once before the tests and stays on a
// temporary folder for all of them.
class TestVideoPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countdownNeverRises_data();
    void countdownNeverRises();
    void sliderOnlyMovesForward();
    void playsOnTheClock_data();
    void playsOnTheClock();
    void portraitVideo();
    void placedOverItsOpener();
    void unplayableMedia_data();
    void unplayableMedia();
    void stopAtAnyMoment_data();
    void stopAtAnyMoment();
    void removesAttachmentFile();

private:
    // Returns null when no child has that object name, and the callers use the result unchecked,
    // so renaming a label in the player breaks these tests.
    static QLabel *label(VideoPlayer &player, const char *name)
    {
        return player.findChild<QLabel *>(QString::fromLatin1(name));
    }
    MediaFixtures fixtures;
    QTemporaryDir data;
};

void TestVideoPlayer::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
    QVERIFY(data.isValid());
    // A player that was given media removes attachment.mp4 from this folder, so it must point to
    // the temporary one before the first player is built.
    dataDirectory = data.path();
}

void TestVideoPlayer::countdownNeverRises_data()
{
    QTest::addColumn<QList<float>>("times");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("9.7 s") << QList<float>{9.7f} << QStringList{"0:09"};
    QTest::newRow("minutes") << QList<float>{75.2f, 61.0f, 59.9f} << QStringList{"1:15", "1:01", "0:59"};
    QTest::newRow("never back up") << QList<float>{9.7f, 10.4f, 8.9f, 9.5f}
                                   << QStringList{"0:09", "0:09", "0:08", "0:08"};
    QTest::newRow("past the end") << QList<float>{0.4f, -0.6f} << QStringList{"0:00", "0:00"};
}

void TestVideoPlayer::countdownNeverRises()
{
    QFETCH(QList<float>, times);
    QFETCH(QStringList, shown);
    // The countdown remembers its lowest value, so each row needs a new player.
    VideoPlayer player(nullptr);
    for (int i = 0; i < times.size(); ++i) {
        player.timeChanged(times[i]);
        QCOMPARE(label(player, "timeLabel")->text(), shown[i]);
    }
}

void TestVideoPlayer::sliderOnlyMovesForward()
{
    VideoPlayer player(nullptr);
    auto *slider = player.findChild<QSlider *>(QStringLiteral("slider"));
    player.durationChanged(1000);
    QCOMPARE(slider->maximum(), 1000);
    player.positionChanged(500);
    player.positionChanged(400);
    // The step back from 500 to 400 is ignored.
    QCOMPARE(slider->value(), 500);
    // Moving the slider does not seek.
    slider->setSliderDown(true);
    slider->setSliderPosition(100);
    player.setPosition(100);
    // 600 is ahead of both the played 500 and the dragged 100, and it must show even though the
    // slider is still held down.
    player.positionChanged(600);
    QCOMPARE(slider->value(), 600);
}

void TestVideoPlayer::playsOnTheClock_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("without sound") << "silent.mp4";
    // Here there is no audio device: the sound is skipped, the pictures play.
    QTest::newRow("with sound") << "av.mp4";
}

void TestVideoPlayer::playsOnTheClock()
{
    QFETCH(QString, name);
    VideoPlayer player(nullptr);
    player.setMedia(fixtures.fixture(name));
    QVERIFY(qAbs(player.duration() - 1.0) < 0.1);
    // The spy is attached before play() so that the first picture is counted too.
    QSignalSpy frames(player.findChild<VideoPlayback *>(), &VideoPlayback::display);
    QElapsedTimer clock;
    clock.start();
    player.play();
    QVERIFY(player.isPictureThreadRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPictureThreadRunning(), 10000);
    const qint64 took = clock.elapsed();
    // Lets events still pending when the thread ended run before the labels are read.
    QCoreApplication::processEvents();
    // 25 pictures a second, paced by the clock rather than as fast as possible.
    QCOMPARE(frames.count(), fixtures.countFrames(name));
    // From the first to the last of 25 pictures is 24 * 40 = 960 ms; the limit of 800 leaves some
    // slack for timing.
    QVERIFY2(took >= 800, qPrintable(QString::number(took)));
    QLabel *video = label(player, "videoLabel");
    QVERIFY(!video->pixmap(Qt::ReturnByValue).isNull());
    // A 320x240 picture is enlarged by 1.5 to fill the label.
    QCOMPARE(video->pixmap(Qt::ReturnByValue).size(), QSize(480, 360));
    QCOMPARE(label(player, "timeLabel")->text(), QStringLiteral("0:00"));
    QVERIFY(!video->text().contains(QStringLiteral("Unable")));
}

void TestVideoPlayer::portraitVideo()
{
    QWidget screen;
    screen.setGeometry(100, 100, 1000, 700);
    // Declared after its parent so that it is destroyed first. The other way round, the parent
    // would delete a child that lives on the stack.
    VideoPlayer player(&screen);
    // Read before setMedia, because a portrait video moves the window up by 130 pixels to make
    // room for the taller label.
    const int y = player.y();
    player.setMedia(fixtures.fixture("rotate90.mp4"));
    QSignalSpy frames(player.findChild<VideoPlayback *>(), &VideoPlayback::display);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 5000);
    QLabel *video = label(player, "videoLabel");
    QCOMPARE(video->size(), QSize(360, 640));
    QCOMPARE(player.y(), y - 130);
    // A 320x240 picture turned a quarter: 240x320 scaled into 360x640.
    QCOMPARE(frames.first().first().value<QPixmap>().size(), QSize(360, 480));
    player.stop();
}

void TestVideoPlayer::placedOverItsOpener()
{
    QWidget screen;
    screen.setGeometry(100, 80, 1000, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Opened as the message list and the compose area open it.
    VideoPlayer player(&screen);
    player.setMedia(fixtures.fixture("av.mp4"));
    QSignalSpy frames(player.findChild<VideoPlayback *>(), &VideoPlayback::display);
    player.play();
    player.show();
    QVERIFY(QTest::qWaitForWindowExposed(&player));
    // Centred over its opener with the size it is shown at, 12 pixels to the
    // left and 12 down.
    const QSize shown = player.size();
    // The real geometry is read back after the window is exposed, as the window system need not
    // honour the requested one.
    const QRect over = screen.geometry();
    // For an opener at x = 100 and 1000 wide, a player 480 wide would go to 100 + 260 - 12 = 348.
    const QPoint placed(over.x() + (over.width() - shown.width()) / 2 - 12,
                        over.y() + (over.height() - shown.height()) / 2 + 12);
    QCOMPARE(player.pos(), placed);
    // The first pictures and the countdown leave the window as it was shown.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0 && !label(player, "timeLabel")->text().isEmpty(), 5000);
    QCoreApplication::processEvents();
    QCOMPARE(player.size(), shown);
    QCOMPARE(player.pos(), placed);
    player.stop();
}

void TestVideoPlayer::unplayableMedia_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("picture") << "picture.png";
    QTest::newRow("sound only") << "sound.m4a";
    QTest::newRow("over the size cap") << "wide.mp4";
    QTest::newRow("no bytes") << "";
}

void TestVideoPlayer::unplayableMedia()
{
    QFETCH(QString, name);
    VideoPlayer player(nullptr);
    // The row without a name passes an empty array and never asks the fixtures for a file.
    player.setMedia(name.isEmpty() ? QByteArray() : fixtures.fixture(name));
    player.play();
    // Calling play() after media was refused must start neither thread and leave the message in
    // place.
    QVERIFY(!player.isPictureThreadRunning());
    QVERIFY(!player.isSoundThreadRunning());
    QVERIFY(label(player, "videoLabel")->text().contains(QStringLiteral("Unable to play media format")));
}

void TestVideoPlayer::stopAtAnyMoment_data()
{
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<bool>("destroyOnly");
    // The delays run from stopping straight after play() to stopping in the middle of the
    // one-second clip. Each is tried with stop() and with destruction alone.
    for (int ms : {0, 2, 15, 60, 400}) {
        QTest::addRow("stop after %d ms", ms) << ms << false;
        QTest::addRow("destroy after %d ms", ms) << ms << true;
    }
}

void TestVideoPlayer::stopAtAnyMoment()
{
    QFETCH(int, afterMs);
    QFETCH(bool, destroyOnly);
    // Allocated on the heap so that its destruction happens inside the timed section.
    auto *player = new VideoPlayer(nullptr);
    player->setMedia(fixtures.fixture("av.mp4"));
    player->play();
    // With 0 even qWait is skipped, so no events are processed between play() and the stop.
    if (afterMs)
        QTest::qWait(afterMs);
    QElapsedTimer took;
    took.start();
    if (!destroyOnly) {
        player->stop();
        QVERIFY(!player->isPictureThreadRunning());
        QVERIFY(!player->isSoundThreadRunning());
    }
    delete player;
    // After the longest delay of 400 ms about 600 ms of video remain, so a player that waits for
    // the clip to finish exceeds this limit.
    QVERIFY2(took.elapsed() < 500, qPrintable(QString::number(took.elapsed())));
}

void TestVideoPlayer::removesAttachmentFile()
{
    const QString file = data.filePath(QStringLiteral("attachment.mp4"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    {
        // Built but given no media: the file is not its business.
        VideoPlayer idle(nullptr);
    }
    QVERIFY(QFile::exists(file));
    {
        // The inner block destroys the player before the file is looked for.
        VideoPlayer player(nullptr);
        player.setMedia(fixtures.fixture("silent.mp4"));
    }
    QVERIFY(!QFile::exists(file));
    {
        // A missing file is no error.
        VideoPlayer player(nullptr);
        // The previous player has already removed the file, so this one finds nothing to delete.
        player.setMedia(fixtures.fixture("silent.mp4"));
    }
}

// Widgets need a full QApplication, unlike the decoder and encoder tests.
QTEST_MAIN(TestVideoPlayer)
#include "tst_videoplayer.moc"
