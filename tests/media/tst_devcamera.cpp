// The camera over a synthetic source, its ticks driven by the test.

#include "testlib/LinkedMediaMaker.h"
#include "testlib/SyntheticCamera.h"

#include "app/PeltoGlobals.h"
#include "media/DevCamera.h"
#include "media/VideoEncoder.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

// Checks DevCamera without hardware: SyntheticCameraDevices supplies the source, and the test
// pushes frames, stills and microphone bytes through devices.last and calls the timer methods
// itself, so the counts of written pictures and sound are exact. Delivered frames are checked in
// latestFrame() and on the preview label, recordings through the encoder's counters. The preview
// label is set through static calls and so outlasts a single camera, which is why it is cleared
// after each test.
class tst_DevCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void noCameraAtIndex();
    void previewIsScaled_data();
    void previewIsScaled();
    void framesNeedAPreviewLabel();
    void mirroredOnlyBottomToTop_data();
    void mirroredOnlyBottomToTop();
    void secondPreviewLabelRefused();
    void frameOutlivesItsMemory_data();
    void frameOutlivesItsMemory();
    void recordingPacesPicturesAndSound();
    void missingMicrophoneGivesPacedSilence();
    void unrequestedStillIgnored();
    void failedOpenRecordsNothing();

private:
    QTemporaryDir dir;
    QLabel label;
};

void tst_DevCamera::initTestCase()
{
    installLinkedMediaMaker();
    QVERIFY(dir.isValid());
    dataDirectory = dir.path();
}

void tst_DevCamera::cleanup()
{
    // framesNeedAPreviewLabel() depends on starting without a label, and a label left set would
    // make the next test's different one be refused.
    DevCamera::clearCameraPreviewWidget();
}

void tst_DevCamera::noCameraAtIndex()
{
    SyntheticCameraDevices devices(1);
    DevCamera camera(devices, 1, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    QVERIFY(!camera.hasCamera());
    QVERIFY(!camera.isActive());
    // Nothing is compared after these two calls: without a camera they only have to return.
    camera.takeSnapshot();
    camera.onAudioTimer();
}

void tst_DevCamera::previewIsScaled_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("preview");
    QTest::newRow("16:9") << QSize(1280, 720) << QSize(480, 270);
    // The height decides the scale: 270 / 480 = 0.5625, and 640 * 0.5625 = 360.
    QTest::newRow("4:3") << QSize(640, 480) << QSize(360, 270);
    // Enlarged by 1.5 until it fills the 480x270 box, not left at its own size.
    QTest::newRow("small stays within") << QSize(320, 180) << QSize(480, 270);
}

void tst_DevCamera::previewIsScaled()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, preview);
    SyntheticCameraDevices devices;
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    QVERIFY(camera.isActive());
    DevCamera::setCameraPreviewWidget(&label);
    QImage image(frame, QImage::Format_RGB32);
    image.fill(Qt::green);
    devices.last->deliver(image);
    QCOMPARE(camera.latestFrame().size(), preview);
    QCOMPARE(label.pixmap(Qt::ReturnByValue).size(), preview);
    // The limit is the whole box, even in the 4:3 case, where the picture is only 360 wide.
    QCOMPARE(label.maximumSize(), QSize(480, 270));
}

void tst_DevCamera::framesNeedAPreviewLabel()
{
    SyntheticCameraDevices devices;
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    devices.last->deliver(QImage(480, 270, QImage::Format_RGB32));
    QVERIFY(camera.latestFrame().isNull());
}

void tst_DevCamera::mirroredOnlyBottomToTop_data()
{
    QTest::addColumn<bool>("bottomToTop");
    QTest::addColumn<QColor>("top");
    QTest::newRow("top to bottom kept") << false << QColor(Qt::red);
    QTest::newRow("bottom to top turned") << true << QColor(Qt::blue);
}

void tst_DevCamera::mirroredOnlyBottomToTop()
{
    QFETCH(bool, bottomToTop);
    QFETCH(QColor, top);
    SyntheticCameraDevices devices;
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    DevCamera::setCameraPreviewWidget(&label);
    // Already at preview size, so no scaling blends the rows and row 2 can be compared exactly.
    QImage image(480, 270, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Only the top ten rows are red. Turned over, they become rows 260 to 269, and row 2 shows
    // what was stored in row 267, which is blue.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 480; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    devices.last->deliver(image, bottomToTop);
    QCOMPARE(camera.latestFrame().pixelColor(240, 2), top);
}

void tst_DevCamera::secondPreviewLabelRefused()
{
    // Declared before the camera, so it is destroyed after it.
    QLabel other;
    SyntheticCameraDevices devices;
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    DevCamera::setCameraPreviewWidget(&label);
    DevCamera::setCameraPreviewWidget(&other);
    QCOMPARE(DevCamera::cameraPreviewWidget(), &label);
    devices.last->deliver(QImage(480, 270, QImage::Format_RGB32));
    QVERIFY(other.pixmap(Qt::ReturnByValue).isNull());
    // The first label keeps its place until it is cleared; only then is another accepted.
    DevCamera::clearCameraPreviewWidget();
    DevCamera::setCameraPreviewWidget(&other);
    QCOMPARE(DevCamera::cameraPreviewWidget(), &other);
}

void tst_DevCamera::frameOutlivesItsMemory_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<bool>("bottomToTop");
    // At exactly the preview size no scaling has to produce a new image, so this is the case where
    // a kept frame could most easily still point into the source's buffer.
    QTest::newRow("fits") << QSize(480, 270) << false;
    QTest::newRow("fits, turned") << QSize(480, 270) << true;
    QTest::newRow("smaller") << QSize(320, 180) << false;
    QTest::newRow("scaled") << QSize(960, 540) << false;
}

// The frame is the source's memory only while it is delivered (a mapped
// video buffer): what the camera keeps for the encoder is its own.
void tst_DevCamera::frameOutlivesItsMemory()
{
    QFETCH(QSize, frame);
    QFETCH(bool, bottomToTop);
    SyntheticCameraDevices devices;
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    DevCamera::setCameraPreviewWidget(&label);
    // RGB32 takes four bytes a pixel, and the rows follow each other without padding.
    const int stride = frame.width() * 4;
    std::vector<uchar> mapped(size_t(stride) * size_t(frame.height()));
    {
        // This image wraps the buffer without owning or copying it, so the fill writes straight
        // into mapped.
        QImage view(mapped.data(), frame.width(), frame.height(), stride, QImage::Format_RGB32);
        view.fill(QColor(Qt::green));
        devices.last->deliver(view, bottomToTop);
    }
    // The buffer is reused for the next frame.
    std::fill(mapped.begin(), mapped.end(), uchar(0));
    const QImage kept = camera.latestFrame();
    QVERIFY(!kept.isNull());
    // A frame still sharing the buffer would now read black, both in the middle and at the corner.
    QCOMPARE(kept.pixelColor(kept.width() / 2, kept.height() / 2), QColor(Qt::green));
    QCOMPARE(kept.pixelColor(0, 0), QColor(Qt::green));
}

// Ten seconds of camera time: 300 picture ticks with every 99th skipped,
// 1000 audio ticks while the microphone delivers 882 bytes each.
void tst_DevCamera::recordingPacesPicturesAndSound()
{
    SyntheticCameraDevices devices;
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    DevCamera::setCameraPreviewWidget(&label);
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    // The only frame delivered: the picture ticks below repeat it, so the count follows the ticks
    // and not the source.
    devices.last->deliver(frame);
    QVERIFY(camera.startRecording(dir.filePath("paced.mp4")));
    QVERIFY(camera.isRecording());
    for (int tick = 1; tick <= 1000; ++tick) {
        // 882 bytes are 10 ms of mono 16-bit sound at 44100 Hz, the span of one audio tick.
        devices.last->mic->feed(QByteArray(882, '\1'));
        camera.onAudioTimer();
    }
    for (int tick = 0; tick < 300; ++tick)
        camera.onEncodingTimer();
    // Fetched while recording, because the picture count is read through this pointer after
    // stopRecording() as well.
    VideoEncoder *encoder = camera.currentEncoder();
    // 882000 bytes make 430 full chunks of 2048; the last 1360 bytes do not fill another.
    QCOMPARE(encoder->audioFramesWritten(), 88200 * 10 / 2048);
    camera.stopRecording();
    QVERIFY(!camera.isRecording());
    // Ticks 99, 198 and 297 are skipped, which leaves 297 of 300.
    QCOMPARE(encoder->picturesWritten(), 297);
    QVERIFY(QFileInfo(dir.filePath("paced.mp4")).size() > 0);
    // Nothing more reaches the finished file.
    camera.onEncodingTimer();
    QCOMPARE(encoder->picturesWritten(), 297);
}

void tst_DevCamera::missingMicrophoneGivesPacedSilence()
{
    // The second argument leaves the source without a microphone, so nothing is fed below and the
    // ticks alone must produce the sound.
    SyntheticCameraDevices devices(1, false);
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    QVERIFY(camera.startRecording(dir.filePath("silent.mp4")));
    for (int tick = 0; tick < 100; ++tick)
        camera.onAudioTimer();
    // One second of ticks is one second of samples, not three chunks a tick.
    QCOMPARE(camera.currentEncoder()->audioFramesWritten(), 88200 / 2048);
    camera.stopRecording();
}

void tst_DevCamera::unrequestedStillIgnored()
{
    SyntheticCameraDevices devices;
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    QSignalSpy taken(&camera, &DevCamera::snapshotTaken);
    QImage still(64, 36, QImage::Format_RGB32);
    // No snapshot has been requested yet, so this picture must not be reported.
    devices.last->still(1, still);
    QCOMPARE(taken.count(), 0);
    camera.takeSnapshot();
    QCOMPARE(devices.last->stillRequests, 1);
    devices.last->still(2, still);
    // One request accepts one picture: number 2 used it up, so number 3 is dropped.
    devices.last->still(3, still);
    QCOMPARE(taken.count(), 1);
    QCOMPARE(taken.at(0).at(0).toInt(), 2);
}

void tst_DevCamera::failedOpenRecordsNothing()
{
    SyntheticCameraDevices devices;
    DevCamera camera(devices, 0, QAudioDeviceInfo(), DevCamera::Pacing::Manual);
    // The folders do not exist in the temporary directory, so the output file cannot be created.
    QVERIFY(!camera.startRecording(dir.filePath("missing/folder/x.mp4")));
    QVERIFY(!camera.isRecording());
    // Stopping after a failed start has to be harmless.
    camera.stopRecording();
}

QTEST_MAIN(tst_DevCamera)
#include "tst_devcamera.moc"
