// Voice panel, camera view and key video in the real program's window,
// logged in against the loopback server, with a synthetic camera and voice
// devices the test feeds. The camera's ticks and the screen's video ticks
// are driven by the test. Grabs: ScrSession-audioFrame, -cameraFrame,
// -keyVideoPage.

#include "testlib/BoxAnswer.h"
#include "testlib/FakeVoiceDevices.h"
#include "testlib/SyntheticCamera.h"

#include "app/PeltoGlobals.h"
#include "forms/ui_KeyValueForm.h"
#include "forms/ui_ScrSession.h"
#include "media/DevCamera.h"
#include "media/VideoDecoder.h"
#include "media/VoiceMedia.h"
#include "media/VoicePanel.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/AttachmentWidget.h"
#include "session/ScrSession.h"
#include "session/ScrSessionKeyValidation.h"
#include "testlib/SessionWindowFixture.h"

#include <QDate>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

namespace {

void grab(QWidget *screen, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath())
                        + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    QApplication::processEvents();
    QVERIFY(screen->grab().save(dir + QStringLiteral("/ScrSession-") + name + QStringLiteral(".png")));
}

QImage cameraPicture()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return image;
}

} // namespace

class TestSessionMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void voicePanelOpensAndReturnWaitsForTheRecording();
    void noMicrophoneCannotRecord();
    void noCameraKeepsTheViewClosed();
    void videoButtonWaits45TicksThenStops();
    void thirtySecondsEndTheRecordingAndAttachIt();
    void leaving_data();
    void leaving();
    void videoFeatureOff();
    void keyVideoScriptAndFinishedVideo();

private:
    ScrSession *screen() const { return fixture.session(); }
    Ui_ScrSession *ui() const { return screen()->form(); }
    peltoMain *main() const { return fixture.window(); }
    // Attachment slot i of the compose area, as the form lays them out.
    AttachmentWidget *slot(int i) const
    {
        QList<AttachmentWidget *> found;
        for (int k = 0; k < ui()->attachmentsLayout->count(); ++k)
            if (auto *w = qobject_cast<AttachmentWidget *>(ui()->attachmentsLayout->itemAt(k)->widget()))
                found << w;
        return i < found.size() ? found.at(i) : nullptr;
    }
    QString recording() const { return dataDirectory + QStringLiteral("/peltoVideo.mp4"); }
    void openCamera();
    void startRecording();

    SessionWindowFixture fixture;
    std::shared_ptr<SyntheticCameraDevices> cameras;
    std::shared_ptr<FakeVoiceDevices> voices;
};

void TestSessionMedia::initTestCase()
{
    QVERIFY2(fixture.setUp(QStringLiteral("mediauser"), QStringLiteral("Media-pass-1")),
             qPrintable(fixture.failure()));
    cameras = std::make_shared<SyntheticCameraDevices>();
    voices = std::make_shared<FakeVoiceDevices>();
    main()->setMediaDevices(cameras, voices);
}

void TestSessionMedia::cleanupTestCase()
{
    fixture.tearDown();
}

void TestSessionMedia::init()
{
    cameras->cameras = 1;
    voices->hasInput = true;
    screen()->showContentPage(ui()->messagesPage);
    // A recording disables the compose tools; the compose area gives them
    // back (enableComposeTools) when the capture ends.
    ui()->msgControls->setEnabled(true);
    ui()->message->setEnabled(true);
    ui()->msgInfo->setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ui()->messageFrame->isVisible(), 5000);
}

void TestSessionMedia::cleanup()
{
    stopAnswering();
    screen()->stopAllMedia();
    if (ui()->cameraFrame->isVisible())
        screen()->onBackToConvoButtonClicked();
    SessionWindowFixture::closeOpenBox();
}

void TestSessionMedia::openCamera()
{
    ui()->captureCamera->click();
    QVERIFY(ui()->cameraFrame->isVisible());
    QVERIFY(main()->cameraDevice());
    cameras->last->deliver(cameraPicture());
}

void TestSessionMedia::startRecording()
{
    ui()->videoRecordButton->click();
    QVERIFY(main()->isVideoRecording());
    screen()->videoTimerObject()->stop(); // the test gives the ticks
    for (int i = 0; i < 5; ++i)
        main()->cameraDevice()->onEncodingTimer();
}

void TestSessionMedia::voicePanelOpensAndReturnWaitsForTheRecording()
{
    auto *panel = screen()->findChild<VoicePanel *>();
    QVERIFY(panel);
    ui()->captureAudio->click();
    QVERIFY(ui()->audioFrame->isVisible());
    QVERIFY(!ui()->messageFrame->isVisible());
    QCOMPARE(ui()->audioTimer->text(), QStringLiteral("-0:30"));
    QVERIFY(screen()->currentPopup());
    grab(screen(), QStringLiteral("audioFrame"));
    // Return before a recording sends nothing.
    QVERIFY(!screen()->voiceReturnReleased());

    ui()->recordButton->click();
    QCOMPARE(panel->captureState(), 1);
    QVERIFY(voices->input);
    voices->input->feed(QByteArray(88200 * 2, '\1'));
    QTRY_COMPARE_WITH_TIMEOUT(ui()->audioTimer1->text(), QStringLiteral("0:02"), 5000);
    ui()->recordButton->click();
    QCOMPARE(panel->captureState(), 0);
    QVERIFY(ui()->playbackButton->isEnabled());
    QVERIFY(main()->voiceMedia()->recordedClip().size() > 44);

    // While the panel is open the compose tools are off; cancel closes the
    // panel and discards the clip.
    QVERIFY(!ui()->captureAudio->isEnabled());
    ui()->cancel1->click();
    QVERIFY(!ui()->audioFrame->isVisible());
    QVERIFY(ui()->messageFrame->isVisible());
    QVERIFY(!main()->voiceMedia()->hasRecorder());
}

void TestSessionMedia::noMicrophoneCannotRecord()
{
    voices->hasInput = false;
    auto *panel = screen()->findChild<VoicePanel *>();
    QSignalSpy error(panel, &VoicePanel::showError);
    auto seen = answerBoxes({QString()});
    ui()->captureAudio->click();
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("cannot record"));
    QTRY_COMPARE(seen->size(), 1);
    QCOMPARE(seen->at(0).text, QStringLiteral("cannot record"));
    QVERIFY(!ui()->audioFrame->isVisible());
    QVERIFY(!screen()->voiceReturnReleased());
}

void TestSessionMedia::noCameraKeepsTheViewClosed()
{
    cameras->cameras = 0;
    QCOMPARE(main()->cameraCount(), 0);
    auto seen = answerBoxes({QString()});
    ui()->captureCamera->click();
    QTRY_COMPARE(seen->size(), 1);
    QCOMPARE(seen->at(0).text, QStringLiteral("No camera device available."));
    QVERIFY(!ui()->cameraFrame->isVisible());
    QVERIFY(!main()->cameraDevice());
}

void TestSessionMedia::videoButtonWaits45TicksThenStops()
{
    openCamera();
    auto *label = qobject_cast<QLabel *>(ui()->cameraViewWidget);
    QVERIFY(label);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(480, 270));
    QVERIFY(screen()->currentPopup());
    QVERIFY(screen()->currentPopup()->findChild<QLabel *>()->text().contains(QStringLiteral("record a video")));
    QVERIFY(ui()->lvMessages->isHidden());
    grab(screen(), QStringLiteral("cameraFrame"));

    startRecording();
    QVERIFY(!ui()->videoRecordButton->isEnabled());
    QVERIFY(!ui()->snapshotButton->isEnabled());
    QCOMPARE(ui()->videoStatus->text(), QStringLiteral("0:30"));
    // The start ran the first tick; 43 more keep the button off, the 45th
    // turns it on.
    for (int tick = 2; tick <= 44; ++tick)
        screen()->onVideoTimer();
    QVERIFY(!ui()->videoRecordButton->isEnabled());
    screen()->onVideoTimer();
    QVERIFY(ui()->videoRecordButton->isEnabled());

    ui()->videoRecordButton->click();
    QVERIFY(!main()->isVideoRecording());
    QVERIFY(!QFile::exists(recording()));
    AttachmentWidget *first = slot(0);
    QVERIFY(first && !first->isEmptySlot());
    QVERIFY(AttachmentWidget::isMp4Data(first->data()));
    // The slot read its file and let it go.
    QVERIFY(!QFile::exists(dataDirectory + QStringLiteral("/myVideo1.mp4")));
    VideoDecoder decoder;
    QVERIFY(decoder.openFromMemory(first->data()));
    QVERIFY(ui()->cameraFrame->isVisible());
    QVERIFY(ui()->snapshotButton->isEnabled());
}

void TestSessionMedia::thirtySecondsEndTheRecordingAndAttachIt()
{
    openCamera();
    startRecording();
    QStringList shown;
    for (int tick = 0; tick < 30 * 30 + 60 && main()->isVideoRecording(); ++tick) {
        screen()->onVideoTimer();
        if (shown.isEmpty() || shown.last() != ui()->videoStatus->text())
            shown << ui()->videoStatus->text();
    }
    QVERIFY(!main()->isVideoRecording());
    QVERIFY(shown.contains(QStringLiteral("0:29")));
    QVERIFY(shown.contains(QStringLiteral("0:02")));
    QCOMPARE(ui()->videoStatus->text(), QStringLiteral("0:30"));
    // Slot 1 was taken before (or is now): the next free slot names the file.
    bool attached = false;
    for (int i = 0; i < 3; ++i)
        attached |= slot(i) && !slot(i)->isEmptySlot();
    QVERIFY(attached);
    QVERIFY(!QFile::exists(recording()));
}

void TestSessionMedia::leaving_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("another page") << "page";
}

void TestSessionMedia::leaving()
{
    QFETCH(QString, how);
    openCamera();
    startRecording();
    QVERIFY(QFile::exists(recording()));
    if (how == QLatin1String("cancel"))
        ui()->cancel1->click();
    else
        screen()->stopAllMedia();
    QVERIFY(!main()->isVideoRecording());
    QVERIFY(!main()->cameraDevice());
    QVERIFY(!QFile::exists(recording()));
    if (how != QLatin1String("page"))
        QVERIFY(!ui()->cameraFrame->isVisible());
}

void TestSessionMedia::videoFeatureOff()
{
    const unsigned flags = main()->featureFlags;
    main()->featureFlags &= ~(1u << 20);
    openCamera();
    auto seen = answerBoxes({QString()});
    ui()->videoRecordButton->click();
    main()->featureFlags = flags;
    QTRY_COMPARE(seen->size(), 1);
    QCOMPARE(seen->at(0).text, QStringLiteral("no video support in this release"));
    QVERIFY(!main()->isVideoRecording());
}

void TestSessionMedia::keyVideoScriptAndFinishedVideo()
{
    auto tips = SessionWindowFixture::answerNextBox(QStringLiteral("&OK, Got it"));
    screen()->startKeyVideo(nullptr);
    QVERIFY(!tips->isEmpty());
    QCOMPARE(ui()->contentStack->currentWidget(), ui()->keyVideoPage);
    ScrSessionKeyValidation *recorder = screen()->keyVideoRecorder();
    QVERIFY(recorder);
    QVERIFY(main()->cameraDevice());
    QCOMPARE(DevCamera::cameraPreviewWidget(), static_cast<QWidget *>(ui()->cameraViewWidget_3));
    cameras->last->deliver(cameraPicture());

    ui()->kvVideoRecordButton->click();
    QVERIFY(main()->isVideoRecording());
    QCOMPARE(ui()->kvVideoStatus->text(), QStringLiteral("20"));
    const auto steps = [&](int count) {
        for (int i = 0; i < count * 30; ++i) {
            recorder->onVideoTimer();
            if (i % 10 == 0)
                main()->cameraDevice()->onEncodingTimer();
        }
    };
    steps(4); // ticks 30..120: steps 0..3
    QVERIFY(recorder->overlay());
    QLabel *line = recorder->overlay()->findChild<QLabel *>();
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("The Date is %1").arg(QDate::currentDate().toString(Qt::ISODate)));
    QCOMPARE(ui()->kvVideoStatus->text(), QStringLiteral("16"));
    grab(screen(), QStringLiteral("keyVideoPage"));

    steps(3); // step 6: the key panel
    QApplication::processEvents();
    QVERIFY(recorder->overlay());
    QVERIFY(recorder->overlay()->findChild<QLabel *>(QStringLiteral("keyByte01")));
    steps(13); // step 19 finishes the recording
    QVERIFY(!main()->isVideoRecording());
    QVERIFY(ui()->approveWidget->isVisibleTo(ui()->keyVideoPage));
    QVERIFY(recorder->videoWidget() && AttachmentWidget::isMp4Data(recorder->videoWidget()->data()));
    VideoDecoder decoder;
    QVERIFY(decoder.openFromMemory(recorder->videoWidget()->data()));
    QVERIFY(!QFile::exists(dataDirectory + QStringLiteral("/keyVideo.mp4")));

    // Redo discards it; the camera keeps running.
    ui()->kvVideoRedoButton2->click();
    QVERIFY(recorder->videoWidget()->data().isEmpty());
    QVERIFY(!ui()->approveWidget->isVisibleTo(ui()->keyVideoPage));
    QVERIFY(main()->cameraDevice());

    QSignalSpy cancelled(recorder, &ScrSessionKeyValidation::userCancel);
    ui()->kvMenuCancel->click();
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!main()->cameraDevice());
}

QTEST_MAIN(TestSessionMedia)
#include "tst_sessionmedia.moc"
