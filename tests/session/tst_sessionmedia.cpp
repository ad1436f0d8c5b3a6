// Voice panel, camera view and key video in the real program's window,
// logged in against the loopback server, with a synthetic camera and voice
// devices the test feeds. The camera's ticks and the screen's video ticks
// are driven by the test. Grabs: ScrSession-audioFrame, -cameraFrame,
// -keyVideoPage.

#include "ScriptPeer.h"
#include "testlib/BoxAnswer.h"
#include "testlib/FakeVoiceDevices.h"
#include "testlib/LinkedMediaMaker.h"
#include "testlib/SyntheticCamera.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoMessageClass.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoUser.h"
#include "app/PeltoAppClockWorker.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageMember.h"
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
#include "testlib/TestSteadyClock.h"
#include "testlib/TestWallClock.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QListWidget>
#include <QRegularExpression>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>

namespace {

// Pending events are run first, so layouts and repaints are done when the picture is taken. A
// failed save marks the running test as failed but returns only from this helper, so the caller
// goes on.
void grab(QWidget *screen, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath())
                        + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    QApplication::processEvents();
    QVERIFY(screen->grab().save(dir + QStringLiteral("/ScrSession-") + name + QStringLiteral(".png")));
}

// A plain 16:9 picture. Scaled by 0.375 it is the 480 x 270 that videoButtonWaits45TicksThenStops
// expects in the view.
QImage cameraPicture()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return image;
}

} // namespace

// One logged-in window is shared by all the tests, and attachments stay in the compose area from
// one to the next, so tests that count slots or bytes empty it first. Time is driven by hand:
// onVideoTimer() moves a recording or the key video script on, and onEncodingTimer() drives the
// encoder. init() restores devices and compose tools, and cleanup() ends whatever a test left
// running, also after a failed check.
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
    void popupLivesOnTheSteadyClock_data();
    void popupLivesOnTheSteadyClock();
    void thirtySecondsEndTheRecordingAndAttachIt();
    void recordedVideoCountsAgainstTheSendLimit();
    void refusedRecordingLeavesNoFile_data();
    void refusedRecordingLeavesNoFile();
    void leaving_data();
    void leaving();
    void videoFeatureOff();
    void keyVideoScriptAndFinishedVideo();
    void keyVideoShowsTheOwnKeyOfARealRequest();
    void requestFreedBeforeAccept();

private:
    ScrSession *screen() const { return fixture.session(); }
    Ui_ScrSession *ui() const { return screen()->form(); }
    peltoMain *main() const { return fixture.window(); }
    // Attachment slot i of the compose area, as the form lays them out.
    AttachmentWidget *slot(int i) const
    {
        // Layout items without an attachment widget are passed over, so i counts slots and not
        // layout positions. A number past the last slot gives null, which callers check.
        QList<AttachmentWidget *> found;
        for (int k = 0; k < ui()->attachmentsLayout->count(); ++k)
            if (auto *w = qobject_cast<AttachmentWidget *>(ui()->attachmentsLayout->itemAt(k)->widget()))
                found << w;
        return i < found.size() ? found.at(i) : nullptr;
    }
    // The file a capture is written to while it runs. Tests look for it during a recording and
    // expect it gone after the end, whether the video was attached, refused or dropped.
    QString recording() const { return dataDirectory + QStringLiteral("/peltoVideo.mp4"); }
    void openCamera();
    void startRecording();
    // A new account `peerId`, a program of its own, sends this window's
    // account a key verification request; the window checks for messages and
    // opens the conversation. The row of the request, or null; the peer's
    // core's short and long identity of this account go to the two texts.
    MessageMember *requestFrom(const QString &peerId, QString *peerShort, QString *peerLong);
    // Accept on the row, "Create &Video Key" and "&OK, Got it": the recorder.
    ScrSessionKeyValidation *answerByVideo(MessageMember *row);
    // Record-button click and `count` script steps of the recorder.
    void runKeyVideoSteps(ScrSessionKeyValidation *recorder, int count);

    SessionWindowFixture fixture;
    QTemporaryDir work;
    // Shared with the window: the test keeps its own hold on the devices, to change what they
    // offer and to feed them pictures and sound.
    std::shared_ptr<SyntheticCameraDevices> cameras;
    std::shared_ptr<FakeVoiceDevices> voices;
};

void TestSessionMedia::initTestCase()
{
    // The media maker is installed before the fixture sets up the window, while setMediaDevices()
    // below needs that window and so comes last.
    installLinkedMediaMaker();
    QVERIFY(work.isValid());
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
    // Undoes what noCameraKeepsTheViewClosed and noMicrophoneCannotRecord change, even if they
    // ended early.
    cameras->cameras = 1;
    voices->hasInput = true;
    screen()->showContentPage(ui()->messagesPage);
    // A recording disables the compose tools; the compose area gives them
    // back (enableComposeTools) when the capture ends.
    ui()->msgControls->setEnabled(true);
    ui()->message->setEnabled(true);
    ui()->msgInfo->setEnabled(true);
    // A panel of an earlier test may have covered the compose area, so the test starts only when
    // that is visible again.
    QTRY_VERIFY_WITH_TIMEOUT(ui()->messageFrame->isVisible(), 5000);
}

void TestSessionMedia::cleanup()
{
    // Answers still waiting for a box must not be given to a box of the next test.
    stopAnswering();
    screen()->stopAllMedia();
    // Stopping the media does not promise a closed view, so a camera view still on show is left
    // the way a user would.
    if (ui()->cameraFrame->isVisible())
        screen()->onBackToConvoButtonClicked();
    SessionWindowFixture::closeOpenBox();
}

// Opens the camera view and delivers one picture, so that there is something to show and to
// record. It needs the message page in front, which init() sees to. A failed check returns only
// from here, before a missing camera would be used.
void TestSessionMedia::openCamera()
{
    ui()->captureCamera->click();
    QVERIFY(ui()->cameraFrame->isVisible());
    QVERIFY(main()->cameraDevice());
    cameras->last->deliver(cameraPicture());
}

// Starts a recording in an open camera view and takes over its clock. The click itself has already
// run the first video tick, so the loops in the tests begin at tick 2.
void TestSessionMedia::startRecording()
{
    ui()->videoRecordButton->click();
    QVERIFY(main()->isVideoRecording());
    screen()->videoTimerObject()->stop(); // the test gives the ticks
    // The encoder gets five ticks by hand, using the picture openCamera() delivered, before a test
    // ends the recording.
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
    // Opening the panel also shows a pop-up.
    QVERIFY(screen()->currentPopup());
    grab(screen(), QStringLiteral("audioFrame"));
    // Return before a recording sends nothing.
    QVERIFY(!screen()->voiceReturnReleased());

    ui()->recordButton->click();
    QCOMPARE(panel->captureState(), 1);
    QVERIFY(voices->input);
    // The sound is counted by its bytes: 176,400 of them move the timer to 0:02, so 88,200 make
    // one second.
    voices->input->feed(QByteArray(88200 * 2, '\1'));
    QTRY_COMPARE_WITH_TIMEOUT(ui()->audioTimer1->text(), QStringLiteral("0:02"), 5000);
    // The same button starts and stops; the capture state goes from 1 back to 0, and only then is
    // playback checked.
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
    // No recorder is left after the cancel, so the clip just made cannot be sent later.
    QVERIFY(!main()->voiceMedia()->hasRecorder());
}

void TestSessionMedia::noMicrophoneCannotRecord()
{
    voices->hasInput = false;
    auto *panel = screen()->findChild<VoicePanel *>();
    QSignalSpy error(panel, &VoicePanel::showError);
    // The answer is arranged before the click, because the box can open while the click is still
    // being handled. The shared list collects the boxes that were answered.
    auto seen = answerBoxes({QString()});
    ui()->captureAudio->click();
    // The panel reports the error once, and the window turns that one report into one box with the
    // same text.
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("cannot record"));
    QTRY_COMPARE(seen->size(), 1);
    QCOMPARE(seen->at(0).text, QStringLiteral("cannot record"));
    QVERIFY(!ui()->audioFrame->isVisible());
    // With the panel never opened, Return has no recording to send.
    QVERIFY(!screen()->voiceReturnReleased());
}

void TestSessionMedia::noCameraKeepsTheViewClosed()
{
    // The count is read when asked, so changing it here reaches the window although the devices
    // were handed over at the start.
    cameras->cameras = 0;
    QCOMPARE(main()->cameraCount(), 0);
    auto seen = answerBoxes({QString()});
    ui()->captureCamera->click();
    QTRY_COMPARE(seen->size(), 1);
    QCOMPARE(seen->at(0).text, QStringLiteral("No camera device available."));
    QVERIFY(!ui()->cameraFrame->isVisible());
    // Not only the view stays closed: no camera object may be left behind.
    QVERIFY(!main()->cameraDevice());
}

void TestSessionMedia::videoButtonWaits45TicksThenStops()
{
    openCamera();
    auto *label = qobject_cast<QLabel *>(ui()->cameraViewWidget);
    QVERIFY(label);
    // The 1280 x 720 picture arrives scaled to the view with its proportions kept: 1280 becomes
    // 480 and 720 becomes 270.
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(480, 270));
    QVERIFY(screen()->currentPopup());
    QVERIFY(screen()->currentPopup()->findChild<QLabel *>()->text().contains(QStringLiteral("record a video")));
    // The message list gives way to the camera view while that is open.
    QVERIFY(ui()->lvMessages->isHidden());
    grab(screen(), QStringLiteral("cameraFrame"));

    startRecording();
    // During the first ticks neither a stop nor a photo is possible.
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

    // The same button, once enabled again, ends the recording and attaches the video.
    ui()->videoRecordButton->click();
    QVERIFY(!main()->isVideoRecording());
    // The recording has left its working file by the time the click returns, so no wait is needed.
    QVERIFY(!QFile::exists(recording()));
    AttachmentWidget *first = slot(0);
    QVERIFY(first && !first->isEmptySlot());
    QVERIFY(AttachmentWidget::isMp4Data(first->data()));
    // The slot read its file and let it go.
    QVERIFY(!QFile::exists(dataDirectory + QStringLiteral("/myVideo1.mp4")));
    // Opening the bytes with a decoder asks more than the look at the MP4 signature above: the
    // film has to be complete enough to read.
    VideoDecoder decoder;
    QVERIFY(decoder.openFromMemory(first->data()));
    QVERIFY(ui()->cameraFrame->isVisible());
    QVERIFY(ui()->snapshotButton->isEnabled());
}

// A timed pop-up lives its 5 s on the session tick, whatever the machine's
// clock is set to meanwhile.
void TestSessionMedia::popupLivesOnTheSteadyClock_data()
{
    // The jump is in seconds, and 7200 are two hours. Ahead would end the pop-up too early if its
    // life hung on the wall clock, and behind would keep it far too long.
    QTest::addColumn<bool>("camera");
    QTest::addColumn<qint64>("jump");
    QTest::newRow("camera hint, clock set 2 h ahead") << true << qint64(7200);
    QTest::newRow("camera hint, clock set 2 h behind") << true << qint64(-7200);
    QTest::newRow("voice pop-up, clock set 2 h ahead") << false << qint64(7200);
    QTest::newRow("voice pop-up, clock set 2 h behind") << false << qint64(-7200);
}

void TestSessionMedia::popupLivesOnTheSteadyClock()
{
    QFETCH(bool, camera);
    QFETCH(qint64, jump);
    // Both clocks are in the test's hands until the method ends: the steady one moves only by
    // advance(), the wall clock only by jump().
    TestSteadyClock steady;
    TestWallClock::Shifted wall(0);
    if (camera) {
        openCamera();
    } else {
        ui()->captureAudio->click();
        QVERIFY(ui()->audioFrame->isVisible());
        // The voice pop-up is given its five seconds here, while the camera hint brings its own.
        screen()->audioPopup(QStringLiteral("for five seconds"), 5);
    }
    // QPointer turns null when the widget is deleted, so the last check proves that the pop-up is
    // gone and not just hidden.
    const QPointer<QWidget> popup = screen()->currentPopup();
    QVERIFY(popup);

    // The wall clock jumps while the steady clock stands still, so the next tick must leave the
    // pop-up alone.
    wall.jump(jump);
    screen()->status();
    QVERIFY(popup);
    // At exactly five seconds the pop-up is still there; the tick at six seconds removes it.
    steady.advance(5);
    screen()->status();
    QVERIFY(popup);
    steady.advance(1);
    screen()->status();
    QVERIFY(!popup);
}

void TestSessionMedia::thirtySecondsEndTheRecordingAndAttachIt()
{
    openCamera();
    startRecording();
    QStringList shown;
    // Thirty seconds at 30 ticks each are 900 ticks, and 60 more are spare. The recording has to
    // end by itself within these 960, or the check after the loop fails.
    for (int tick = 0; tick < 30 * 30 + 60 && main()->isVideoRecording(); ++tick) {
        screen()->onVideoTimer();
        // A text is noted only when it differs from the last one, which leaves the countdown as a
        // short list to search.
        if (shown.isEmpty() || shown.last() != ui()->videoStatus->text())
            shown << ui()->videoStatus->text();
    }
    QVERIFY(!main()->isVideoRecording());
    QVERIFY(shown.contains(QStringLiteral("0:29")));
    QVERIFY(shown.contains(QStringLiteral("0:02")));
    // After the end the label is back at the full time, ready for another recording.
    QCOMPARE(ui()->videoStatus->text(), QStringLiteral("0:30"));
    // Slot 1 was taken before (or is now): the next free slot names the file.
    bool attached = false;
    for (int i = 0; i < 3; ++i)
        attached |= slot(i) && !slot(i)->isEmptySlot();
    QVERIFY(attached);
    QVERIFY(!QFile::exists(recording()));
}

void TestSessionMedia::recordedVideoCountsAgainstTheSendLimit()
{
    // Videos attached by earlier tests would take slots and count in the sum, so the compose area
    // is emptied first.
    screen()->resetCaptureArea();
    // A PDF that leaves 1,000 bytes of the 5,000,000 a message may carry.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString pdf = work.filePath(QStringLiteral("large.pdf"));
    // The PDF header takes 15 bytes and spaces fill the rest, so the file has exactly 4,999,000
    // bytes.
    QByteArray bytes("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    bytes.append(QByteArray(4999000 - bytes.size(), ' '));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    // Closed before attaching, so that all the bytes are on disk when the file is read.
    file.close();
    QVERIFY(screen()->attachFile(pdf));
    QCOMPARE(screen()->attachmentsSendSize(), 4999000);

    openCamera();
    startRecording();
    // Ticks 2 to 45 are 44 calls; with the tick run by the start, the button is on again.
    for (int tick = 2; tick <= 45; ++tick)
        screen()->onVideoTimer();
    QVERIFY(ui()->videoRecordButton->isEnabled());
    // Arranged before the click that stops the recording, because that click brings up the box.
    auto seen = answerNextBox(QStringLiteral("&Ok"));
    ui()->videoRecordButton->click();
    QVERIFY(!main()->isVideoRecording());
    QTRY_COMPARE(seen->size(), 1);
    QVERIFY(seen->first().text.startsWith(QStringLiteral("The size of the attachment(s) is too large")));
    // Refused: the PDF stays alone.
    QVERIFY(slot(1) && slot(1)->isEmptySlot());
    QCOMPARE(screen()->attachmentsSendSize(), 4999000);
    screen()->resetCaptureArea();
}

void TestSessionMedia::refusedRecordingLeavesNoFile_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("box");
    QTest::newRow("too large") << "size" << "The size of the attachment(s) is too large";
    QTest::newRow("no free slot") << "slots" << "You can have only 3 attachments";
    QTest::newRow("cannot be moved to its slot") << "blocked" << "Failed to open the file.";
}

// Each row makes the attaching fail in its own way: by size, by number, or by a folder in the
// place of the file. After each, the attachments are as before, the recording is off the disk and
// the camera view is still open.
void TestSessionMedia::refusedRecordingLeavesNoFile()
{
    QFETCH(QString, why);
    QFETCH(QString, box);
    screen()->resetCaptureArea();
    QTemporaryDir files;
    QVERIFY(files.isValid());
    // One PDF that leaves 1,000 bytes of what a message may carry, three
    // small ones in every slot, or none.
    QList<int> sizes;
    if (why == QLatin1String("size"))
        sizes = {4999000};
    else if (why == QLatin1String("slots"))
        sizes = {2000, 2000, 2000};
    // Each file is padded to its exact size, for example 15 header bytes and 1,985 spaces for
    // 2,000. The sum compared further down relies on that.
    for (int i = 0; i < sizes.size(); ++i) {
        const QString pdf = files.filePath(QStringLiteral("taken%1.pdf").arg(i));
        QByteArray bytes("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
        bytes.append(QByteArray(sizes.at(i) - bytes.size(), ' '));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();
        QVERIFY(screen()->attachFile(pdf));
    }

    // A folder where the first slot's file would go: the recording cannot be
    // moved there.
    const QString blocker = dataDirectory + QStringLiteral("/myVideo1.mp4");
    const bool blocked = why == QLatin1String("blocked");
    // Runs on each way out of the method, a failed check included. A folder left there would stand
    // in the way of the first slot's file in later tests.
    auto unblock = qScopeGuard([&] {
        if (blocked)
            QDir(blocker).removeRecursively();
    });
    if (blocked)
        QVERIFY(QDir().mkpath(blocker));

    openCamera();
    startRecording();
    for (int tick = 2; tick <= 45; ++tick)
        screen()->onVideoTimer();
    QVERIFY(ui()->videoRecordButton->isEnabled());
    // Starts as true, so the check fails if the callback never ran. The shared pointer keeps the
    // flag alive should the callback run after an early return.
    auto keptWhileShown = std::make_shared<bool>(true);
    // The callback looks for the file while the box is up, which tells a deletion before the
    // message from one after it.
    auto seen = answerBoxes({QStringLiteral("&Ok")},
                            [this, keptWhileShown](peltoMessageBox *) { *keptWhileShown = QFile::exists(recording()); });
    ui()->videoRecordButton->click();
    QVERIFY(!main()->isVideoRecording());
    QTRY_COMPARE(seen->size(), 1);
    QVERIFY2(seen->first().text.startsWith(box), qPrintable(seen->first().text));
    // Nothing attached, and nothing of the recording left on disk, already
    // while the box said so.
    QCOMPARE(screen()->attachmentsSendSize(), std::accumulate(sizes.cbegin(), sizes.cend(), 0));
    QVERIFY(!*keptWhileShown);
    QVERIFY(!QFile::exists(recording()));
    // QDir::Files leaves out the blocking folder, whose name also ends in .mp4, so only real
    // leftovers are listed.
    const QStringList videos = QDir(dataDirectory).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    QVERIFY2(videos.isEmpty(), qPrintable(videos.join(QLatin1Char(' '))));
    // The view stays open for a photo or another recording.
    QVERIFY(ui()->cameraFrame->isVisible());
    screen()->resetCaptureArea();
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
    // Without this check, the missing file at the end would prove nothing.
    QVERIFY(QFile::exists(recording()));
    // Cancel goes through the button; the other row calls stopAllMedia() directly, without
    // changing the page itself.
    if (how == QLatin1String("cancel"))
        ui()->cancel1->click();
    else
        screen()->stopAllMedia();
    QVERIFY(!main()->isVideoRecording());
    QVERIFY(!main()->cameraDevice());
    QVERIFY(!QFile::exists(recording()));
    // In the other row the frame is not checked, and cleanup() closes it if it is still open.
    if (how != QLatin1String("page"))
        QVERIFY(!ui()->cameraFrame->isVisible());
}

void TestSessionMedia::videoFeatureOff()
{
    const unsigned flags = main()->featureFlags;
    // Bit 20 is cleared only after the old flags were saved, because init() does not restore them.
    // The camera still opens without it; only recording is refused.
    main()->featureFlags &= ~(1u << 20);
    openCamera();
    auto seen = answerBoxes({QString()});
    ui()->videoRecordButton->click();
    // Put back right after the click and before the checks, since a failed check returns from the
    // method and would leave video off for later tests.
    main()->featureFlags = flags;
    QTRY_COMPARE(seen->size(), 1);
    QCOMPARE(seen->at(0).text, QStringLiteral("no video support in this release"));
    QVERIFY(!main()->isVideoRecording());
}

void TestSessionMedia::keyVideoScriptAndFinishedVideo()
{
    // startKeyVideo() shows its tips in a box, so the answer is arranged first. A list that is
    // filled as soon as the call returns means the box was answered within it.
    auto tips = SessionWindowFixture::answerNextBox(QStringLiteral("&OK, Got it"));
    // Without a request: the script, the finished video, redo and cancel have to work on their
    // own.
    screen()->startKeyVideo(nullptr);
    QVERIFY(!tips->isEmpty());
    QCOMPARE(ui()->contentStack->currentWidget(), ui()->keyVideoPage);
    ScrSessionKeyValidation *recorder = screen()->keyVideoRecorder();
    QVERIFY(recorder);
    QVERIFY(main()->cameraDevice());
    // The picture has to go to the view on the key video page, not to the one in the camera frame.
    QCOMPARE(DevCamera::cameraPreviewWidget(), static_cast<QWidget *>(ui()->cameraViewWidget_3));
    cameras->last->deliver(cameraPicture());

    ui()->kvVideoRecordButton->click();
    QVERIFY(main()->isVideoRecording());
    QCOMPARE(ui()->kvVideoStatus->text(), QStringLiteral("20"));
    // One script step lasts 30 video ticks. The encoder is called at every tenth, so three times a
    // step.
    const auto steps = [&](int count) {
        for (int i = 0; i < count * 30; ++i) {
            recorder->onVideoTimer();
            if (i % 10 == 0)
                main()->cameraDevice()->onEncodingTimer();
        }
    };
    // Four steps take the countdown from 20 to 16, one for each step.
    steps(4); // ticks 30..120: steps 0..3
    QVERIFY(recorder->overlay());
    QLabel *line = recorder->overlay()->findChild<QLabel *>();
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("The Date is %1").arg(QDate::currentDate().toString(Qt::ISODate)));
    QCOMPARE(ui()->kvVideoStatus->text(), QStringLiteral("16"));
    grab(screen(), QStringLiteral("keyVideoPage"));

    // Seven steps have run after this, numbered 0 to 6.
    steps(3); // step 6: the key panel
    QApplication::processEvents();
    QVERIFY(recorder->overlay());
    QVERIFY(recorder->overlay()->findChild<QLabel *>(QStringLiteral("keyByte01")));
    // This makes twenty steps in all, and the last one ends the recording without a click.
    steps(13); // step 19 finishes the recording
    QVERIFY(!main()->isVideoRecording());
    QVERIFY(ui()->approveWidget->isVisibleTo(ui()->keyVideoPage));
    // The finished video is held by the widget as bytes, which is why its file can already be
    // gone.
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
    // Cancel is reported once and also releases the camera, unlike redo.
    ui()->kvMenuCancel->click();
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!main()->cameraDevice());
}

MessageMember *TestSessionMedia::requestFrom(const QString &peerId, QString *peerShort, QString *peerLong)
{
    // The peer works in a folder named after its id, so each test needs an id of its own to start
    // with a new account.
    ScriptPeer peer(work.filePath(peerId), fixture.server());
    const ScriptPeer::Run sent = peer.runProgram(QStringLiteral("pelto-test-keypeer"),
                                                 {peerId, QStringLiteral("Peer pass 1"), fixture.userId()});
    if (sent.exitCode != 0) {
        qWarning("the peer ended with %d: %s", sent.exitCode, qPrintable(sent.report()));
        return nullptr;
    }
    // The peer prints its two texts on lines of their own, and mid() cuts off the word and the
    // blank: six characters for "short ", five for "long ". Other lines are ignored, and a missing
    // line leaves its text empty.
    for (const QString &line : sent.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("short ")))
            *peerShort = line.mid(6);
        else if (line.startsWith(QLatin1String("long ")))
            *peerLong = line.mid(5);
    }
    // The window's next checks bring the conversation with the peer.
    ConvoMember *withPeer = nullptr;
    // Each round binds the list if it is not yet bound, asks for new messages and scans the rows.
    // Events run between rounds, so the answers can arrive. After 30 seconds the result is null.
    QTest::qWaitFor([&] {
        if (!screen()->convoDelegate()->boundList)
            screen()->setConvoList(PeltoCore::PeltoConvo::convoList());
        main()->refreshStart();
        for (int i = 0; i < ui()->lvConvos->count(); ++i) {
            auto *row = dynamic_cast<ConvoMember *>(ui()->lvConvos->item(i));
            auto *convo = row ? static_cast<PeltoCore::PeltoConvo *>(row->object) : nullptr;
            if (convo && convo->memberIds().contains(peerId))
                withPeer = row;
        }
        return withPeer != nullptr;
    }, 30000);
    if (!withPeer) {
        qWarning("no conversation with %s among %d", qPrintable(peerId), ui()->lvConvos->count());
        return nullptr;
    }
    screen()->onConvoClicked(withPeer);
    auto *convo = static_cast<PeltoCore::PeltoConvo *>(withPeer->object);
    // If the click has not put this conversation's messages in place, they are set and opened by
    // hand, so the rows scanned next belong to the peer's conversation.
    if (main()->convoMessages != convo->messages()) {
        main()->convoMessages = convo->messages();
        screen()->openConvo(convo, convo->messages());
    }
    // It comes locked; opened, it shows its Accept and Decline.
    const PeltoMessageClass requestClass = *messageClassTable().at(MessageClassKeyRequest);
    MessageMember *request = nullptr;
    // Not started until the first click, so that one goes out at once; later clicks keep two
    // seconds between them.
    QElapsedTimer sinceClick;
    QTest::qWaitFor([&] {
        // Only rows of the request's message class count. One that shows its buttons ends the
        // wait, and a locked one, in state 1, is opened first.
        for (MessageMember *row : fixture.messageRows()) {
            if (messageClassOf(row->message()->type) != requestClass)
                continue;
            if (row->keyRequestRow) {
                request = row;
            } else if (row->message()->openState() == 1 && (!sinceClick.isValid() || sinceClick.hasExpired(2000))) {
                // Clicked again while it stays locked (its body may still
                // have been on its way).
                ui()->lvMessages->setCurrentItem(row);
                screen()->onMessageOpen();
                sinceClick.start();
            }
        }
        return request != nullptr;
    }, 30000);
    // On a time-out the rows are listed with type and state, which tells a request that never came
    // from one that stayed locked.
    if (!request) {
        for (MessageMember *row : fixture.messageRows())
            qWarning("row: type %s state %d", qPrintable(row->message()->type), row->message()->openState());
    }
    return request;
}

ScrSessionKeyValidation *TestSessionMedia::answerByVideo(MessageMember *row)
{
    QListWidget *list = ui()->lvMessages;
    // The row has to be in view and painted before its accept rectangle is used; an empty
    // rectangle ends the attempt with null.
    list->scrollToItem(row);
    list->viewport()->repaint();
    if (row->acceptRect.isEmpty())
        return nullptr;
    // The answers are used in this order, first the choice of the video and then the tips.
    auto seen = answerBoxes({QStringLiteral("Create &Video Key"), QStringLiteral("&OK, Got it")});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row->acceptRect.center());
    // Both boxes have to be answered within the click. With fewer, the recorder is not handed out
    // and the caller's check stops the test.
    if (seen->size() != 2)
        return nullptr;
    return screen()->keyVideoRecorder();
}

void TestSessionMedia::runKeyVideoSteps(ScrSessionKeyValidation *recorder, int count)
{
    // As in keyVideoScriptAndFinishedVideo, a step is 30 ticks with three calls of the encoder.
    // The camera is asked for anew each time, as it may be gone before the loop ends.
    for (int i = 0; i < count * 30; ++i) {
        recorder->onVideoTimer();
        if (i % 10 == 0 && main()->cameraDevice())
            main()->cameraDevice()->onEncodingTimer();
    }
    // Lets the overlay of the last step be laid out before the caller reads or grabs it.
    QApplication::processEvents();
}

// The key panel of the video answer shows the user's own key in 13 pairs:
// the short identity that the requester's core computes for this user, and
// the start of the long key that the e-mail and clipboard answers carry.
void TestSessionMedia::keyVideoShowsTheOwnKeyOfARealRequest()
{
    QString peerShort, peerLong;
    MessageMember *row = requestFrom(QStringLiteral("kpeer001"), &peerShort, &peerLong);
    QVERIFY(row);
    QVERIFY(!peerShort.isEmpty());
    int status = 0;
    // Both identities are computed here as well as by the peer's program, so the comparison shows
    // that two separate cores agree before the panel is read.
    const QString ownShort = PeltoCore::PeltoUser::identityShort(PeltoCore::PeltoUser::selfUser(), &status);
    QCOMPARE(status, 1);
    const QString ownLong = PeltoCore::PeltoUser::identityLong(PeltoCore::PeltoUser::selfUser(), &status);
    QCOMPARE(ownShort, peerShort);
    QCOMPARE(ownLong, peerLong);

    ScrSessionKeyValidation *recorder = answerByVideo(row);
    QVERIFY(recorder);
    cameras->last->deliver(cameraPicture());
    ui()->kvVideoRecordButton->click();
    QVERIFY(main()->isVideoRecording());
    // Nineteen steps are 570 ticks. One step more would end the recording, so the test stops while
    // the panel is complete and still on show.
    runKeyVideoSteps(recorder, 19); // steps 0..18: every group shown
    QVERIFY(recorder->overlay());
    QString shown;
    for (int i = 1; i <= 13; ++i) {
        // The number is padded to two digits, so the names run from keyByte01 to keyByte13.
        auto *label = recorder->overlay()->findChild<QLabel *>(QStringLiteral("keyByte%1").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(label);
        // Each label holds exactly two lower-case hex digits, so the thirteen joined give 26
        // characters.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{2}$")).match(label->text()).hasMatch(),
                 qPrintable(QStringLiteral("keyByte%1: '%2'").arg(i).arg(label->text())));
        shown += label->text();
    }
    QCOMPARE(shown, peerShort);
    // The long form is written in groups with blanks, which are removed before its start is
    // compared.
    QVERIFY2(QString(peerLong).remove(QLatin1Char(' ')).startsWith(shown), qPrintable(peerLong));
    grab(screen(), QStringLiteral("keyVideoPage-key"));
    // The panel alone goes into a file of its own. The folder is there already, because grab() has
    // just made it.
    if (QWidget *overlay = recorder->overlay())
        QVERIFY(overlay->grab().save(qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath())
                                     + QStringLiteral("/renders/screens/ScrSession-keyVideoPage-keyPanel.png")));

    QSignalSpy cancelled(recorder, &ScrSessionKeyValidation::userCancel);
    ui()->kvMenuCancel->click();
    QCOMPARE(cancelled.count(), 1);
}

// The request destructs while its video is made; Accept still sends the
// video and touches nothing of the freed request.
void TestSessionMedia::requestFreedBeforeAccept()
{
    QString peerShort, peerLong;
    MessageMember *row = requestFrom(QStringLiteral("kfree001"), &peerShort, &peerLong);
    QVERIFY(row);
    // This pointer is not to be used once the clock has been moved; the id and the conversation
    // are fetched now for the checks after that.
    PeltoCore::PeltoMessage *request = row->message();
    PeltoCore::PeltoConvo *convo = request->convo;
    QVERIFY(convo);
    const QString requestId = request->msgId();
    // Opened, its countdown runs.
    QCOMPARE(request->openState(), 2);

    ScrSessionKeyValidation *recorder = answerByVideo(row);
    QVERIFY(recorder);
    cameras->last->deliver(cameraPicture());
    ui()->kvVideoRecordButton->click();
    // Twenty steps bring the video to its end, so it waits for approval when the request goes
    // away.
    runKeyVideoSteps(recorder, 20); // step 19 finishes the video
    QVERIFY(ui()->approveWidget->isVisibleTo(ui()->keyVideoPage));

    // Past its destruct time: its list takes it out and frees it.
    PeltoAppClockWorker *clock = PeltoClockLink::clock();
    QVERIFY(clock);
    // Two days, or 172,800 seconds, are added to the clock's present time. The call is queued, so
    // the clock sets the time in its own event loop, and the effect has to be waited for.
    QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::QueuedConnection,
                              Q_ARG(qint64, clock->currentTime.load() + 2 * 86400));
    // Looks the request up by its id and never through the pointer. The list is read only while
    // its semaphore is held, and the semaphore is given back before returning.
    const auto listed = [&] {
        PeltoNotifyList *list = convo->messages();
        list->semaphore.acquire();
        const bool there = list->items.contains(requestId);
        list->semaphore.release();
        return there;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), 15000);
    // A few rounds of events let the window react to the removal before Accept is pressed.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    QSignalSpy accepted(recorder, &ScrSessionKeyValidation::userAccept);
    ui()->kvAcceptButton->click();
    QCOMPARE(accepted.count(), 1);
    // Sending the answer must not bring the request back into the list.
    QVERIFY(!listed());
    // The camera need not be closed when the click returns, so it gets up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!main()->cameraDevice(), 5000);
}

QTEST_MAIN(TestSessionMedia)
#include "tst_sessionmedia.moc"
