// The voice panel of the message page on the session form, with a fed
// microphone and a speaker the test advances. Each state is grabbed to
// <build>/renders/screens/ScrSession-audioFrame-<state>.png.

#include "forms/ui_ScrSession.h"
#include "media/VoiceClip.h"
#include "media/VoiceMedia.h"
#include "media/VoicePanel.h"

#include "testlib/FakeVoiceDevices.h"
#include "testlib/LinkedMediaMaker.h"
#include "testlib/ScreenTestSupport.h"
#include "testlib/TestSteadyClock.h"
#include "testlib/TestWallClock.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {
// Bytes in one second of the capture: 44100 samples of two bytes.
constexpr int second = 88200;
}

// Carries the screen's class name so that the style sheet's rules apply.
class ScrSession : public QMainWindow
{
    Q_OBJECT
};

// Drives the real panel through the form's buttons, with fake devices below it. init() builds a
// new window, media and panel for each test and data row, so no recording carries over. A test
// opens the panel, feeds the microphone or advances the speaker, and then reads the form, the
// popup and the panel's signals. Counters change through queued signals, so the tests wait for
// them with QTRY macros where they follow fed or played audio.
class TestVoicePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensWithHint();
    void noMicrophoneKeepsItClosed();
    void returnSends_data();
    void returnSends();
    void stopsItselfAtThirtySeconds();
    void countsTheCapturedAudio();
    void recordListenAndSend();
    void buttonAgainDiscards();
    void popupKeepsSliderWidth();
    void timedPopupExpires_data();
    void timedPopupExpires();
    void timeTexts_data();
    void timeTexts();

private:
    void open();
    void record(int seconds);
    QString popupText() const;
    void render(const QString &state);

    // Not owned: init() hands the devices over to media, so this pointer is good only while media
    // lives.
    FakeVoiceDevices *devices = nullptr;
    VoiceMedia *media = nullptr;
    ScrSession *window = nullptr;
    // Held by value, but setupUi() points its members at the widgets of each new window.
    Ui_ScrSession ui;
    VoicePanel *panel = nullptr;
};

void TestVoicePanel::initTestCase()
{
    installLinkedMediaMaker();
    QVERIFY(ScreenTest::installProgramLook());
}

void TestVoicePanel::init()
{
    auto owned = std::make_unique<FakeVoiceDevices>();
    // The address has to be taken before the move, which leaves owned empty.
    devices = owned.get();
    media = new VoiceMedia(std::move(owned));
    window = new ScrSession;
    ui.setupUi(window);
    // isVisible() is true only if the parents are shown too, so the page with the voice widgets
    // must be the current one.
    ui.contentStack->setCurrentWidget(ui.messagesPage);
    // As the session screen leaves them after it is built.
    for (QWidget *hidden : std::initializer_list<QWidget *>{ui.audioFrame, ui.playerFrame, ui.cameraFrame, ui.cancel1, ui.spacer1,
                            ui.msgDestructFrame})
        hidden->hide();
    const VoicePanelWidgets w = VoicePanelWidgets::fromForm(ui);
    panel = new VoicePanel(w, media, window);
    window->resize(877, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestVoicePanel::cleanup()
{
    // The window goes before media, so whatever is torn down with the window still finds media
    // alive.
    delete window;
    delete media;
    window = nullptr;
    media = nullptr;
}

void TestVoicePanel::open()
{
    ui.captureAudio->click();
    // A failed check in a helper leaves only the helper: the test is marked as failed but its next
    // lines still run.
    QVERIFY(ui.audioFrame->isVisible());
}

// Records for whole seconds of a 1 kHz tone, one notification a second, and
// stops by the button unless the panel stopped it already.
void TestVoicePanel::record(int seconds)
{
    ui.recordButton->click();
    // State 1 also holds on a panel just opened, before any recording; it turns 0 once a recording
    // has stopped.
    QCOMPARE(panel->captureState(), 1);
    for (int s = 0; s < seconds; ++s)
        devices->input->feed(VoiceTest::sine(1000, 44100, second));
    QTRY_COMPARE_WITH_TIMEOUT(ui.audioTimer1->text(), VoicePanel::minutesSeconds(seconds), 5000);
    if (panel->captureState() == 1)
        ui.recordButton->click();
}

QString TestVoicePanel::popupText() const
{
    // An empty text stands for no popup, a popup without a label and a popup that is hidden, so
    // callers can compare without checking for null.
    if (!panel->popup())
        return QString();
    auto *label = panel->popup()->findChild<QLabel *>();
    return label && panel->popup()->isVisible() ? label->text() : QString();
}

void TestVoicePanel::render(const QString &state)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QVERIFY(QDir().mkpath(dir));
    // Lets pending layout and paint events run, so that the grab shows the state just reached.
    QApplication::processEvents();
    const QPixmap pixmap = window->grab();
    QVERIFY(!pixmap.isNull());
    QVERIFY(pixmap.save(dir + QStringLiteral("/ScrSession-audioFrame-") + state + QStringLiteral(".png")));
}

void TestVoicePanel::opensWithHint()
{
    render(QStringLiteral("closed"));
    // The spies must exist before open(), since they count only what is emitted after they are
    // made.
    QSignalSpy disable(panel, &VoicePanel::disableComposeTools);
    QSignalSpy mic(panel, &VoicePanel::micAnimation);
    QSignalSpy scroll(panel, &VoicePanel::scroll);
    QSignalSpy opening(panel, &VoicePanel::aboutToOpen);
    open();
    QCOMPARE(popupText(), QStringLiteral("Press record button to create an audio message!"));
    QVERIFY(!ui.messageFrame->isVisible());
    QVERIFY(!ui.playerFrame->isVisible());
    QVERIFY(ui.cancel1->isVisible());
    QCOMPARE(panel->captureState(), 1);
    // The minus sign shows while nothing is being recorded; during a recording the remaining time
    // stands without it, as 0:29 after one second.
    QCOMPARE(ui.audioTimer->text(), QStringLiteral("-0:30"));
    QCOMPARE(ui.audioTimer1->text(), QStringLiteral("0:00"));
    // The slider has ten steps a second for 30 seconds. It starts at 2, and the tests below find 9
    // after one second and 299 after thirty.
    QCOMPARE(ui.audioSlider->maximum(), 300);
    QCOMPARE(ui.audioSlider->value(), 2);
    QVERIFY(ui.recordButton->isEnabled());
    QVERIFY(!ui.playbackButton->isEnabled());
    QVERIFY(ui.playbackButton->isVisible());
    QVERIFY(!ui.pauseButton->isVisible());
    QCOMPARE(opening.count(), 1);
    QCOMPARE(disable.count(), 1);
    QCOMPARE(scroll.count(), 1);
    QCOMPARE(mic.count(), 1);
    QCOMPARE(mic.at(0).at(0).toBool(), true);
    // An expiry of 0 marks a popup without a time limit.
    QCOMPARE(panel->popupExpiry(), qint64(0));
    render(QStringLiteral("open"));
}

void TestVoicePanel::noMicrophoneKeepsItClosed()
{
    // Set before the click because opening the panel is what asks for the microphone.
    devices->hasInput = false;
    QSignalSpy error(panel, &VoicePanel::showError);
    QSignalSpy disable(panel, &VoicePanel::disableComposeTools);
    ui.captureAudio->click();
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("cannot record"));
    QVERIFY(!ui.audioFrame->isVisible());
    QVERIFY(ui.messageFrame->isVisible());
    QCOMPARE(disable.count(), 0);
    QVERIFY(!panel->returnReleased());
}

// The column taken is what returnReleased() returns and sent is whether a clip went out. Return
// counts only once a recording has ended and has not been cancelled; listening to it does not
// matter.
void TestVoicePanel::returnSends_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("sent");
    QTest::newRow("before recording") << "before" << false << false;
    QTest::newRow("while recording") << "recording" << false << false;
    QTest::newRow("after recording") << "after" << true << true;
    QTest::newRow("while listening") << "listening" << true << true;
    QTest::newRow("after cancel") << "cancel" << false << false;
}

void TestVoicePanel::returnSends()
{
    QFETCH(QString, when);
    QFETCH(bool, taken);
    QFETCH(bool, sent);
    QSignalSpy send(panel, &VoicePanel::sendClip);
    open();
    if (when == QLatin1String("recording")) {
        ui.recordButton->click();
        devices->input->feed(VoiceTest::sine(1000, 44100, second));
    } else if (when != QLatin1String("before")) {
        record(2);
    }
    if (when == QLatin1String("listening"))
        ui.playbackButton->click();
    if (when == QLatin1String("cancel"))
        panel->cancelRecord();
    QCOMPARE(panel->returnReleased(), taken);
    QCOMPARE(send.count(), sent ? 1 : 0);
    if (sent) {
        const QByteArray clip = send.at(0).at(0).toByteArray();
        // Two seconds are 100 blocks of 20 ms, and the conversion gives two fewer.
        QCOMPARE(clip.size(), 44 + 320 * 98);
        QVERIFY(qAbs(VoiceTest::frequency(clip.mid(44), 8000) - 1000) < 20);
        // The length sent is that of the capture, 2.0 seconds, although the 98 blocks of the clip
        // hold only 1.96.
        QCOMPARE(send.at(0).at(1).toDouble(), 2.0);
    }
}

// The microphone reports 30 seconds: the panel stops the recording itself.
void TestVoicePanel::stopsItselfAtThirtySeconds()
{
    open();
    QSignalSpy mic(panel, &VoicePanel::micAnimation);
    ui.recordButton->click();
    QVERIFY(!panel->popup());
    QCOMPARE(ui.audioSlider->value(), 2);
    for (int s = 0; s < 30; ++s)
        devices->input->feed(VoiceTest::sine(1000, 44100, second));
    // The loop above feeds all 30 seconds without returning to the event loop, so the panel's stop
    // can arrive only while this waits.
    QTRY_COMPARE_WITH_TIMEOUT(panel->captureState(), 0, 5000);
    QVERIFY(!devices->input->running());
    QCOMPARE(ui.audioTimer->text(), QStringLiteral("0:00"));
    QCOMPARE(ui.audioTimer1->text(), QStringLiteral("0:30"));
    QCOMPARE(ui.audioSlider->value(), 299);
    QCOMPARE(popupText(), QStringLiteral("Press ENTER to Send"));
    // The popup reaches 3 pixels above and below the slider; taking these off must give the
    // slider's own geometry.
    QTRY_COMPARE_WITH_TIMEOUT(panel->popup()->geometry().adjusted(0, 3, 0, -3), ui.audioSlider->geometry(), 5000);
    QVERIFY(ui.playbackButton->isEnabled());
    QCOMPARE(mic.last().at(0).toBool(), false);
    // 30 seconds are 1500 blocks, less two: 44 + 320 * 1498 = 479404 bytes.
    QCOMPARE(media->recordedClip().size(), 44 + 320 * (30 * 50 - 2));
    render(QStringLiteral("stopped-at-30s"));
}

// The device's notifications lag the audio it writes by seconds: the
// counter and the 30-second limit follow the audio written.
void TestVoicePanel::countsTheCapturedAudio()
{
    open();
    ui.recordButton->click();
    QCOMPARE(panel->captureState(), 1);
    const QByteArray tenth = VoiceTest::sine(1000, 44100, second / 10);
    for (int block = 0; block < 15; ++block) {
        devices->input->feedQuietly(tenth);
        // Delivers the queued positions between blocks, as a running event loop would.
        QCoreApplication::processEvents();
    }
    // 15 blocks are 1.5 seconds; the counter shows whole seconds passed, so 0:01.
    QTRY_COMPARE_WITH_TIMEOUT(ui.audioTimer1->text(), QStringLiteral("0:01"), 5000);
    QCOMPARE(ui.audioTimer->text(), QStringLiteral("0:29"));
    render(QStringLiteral("recording-1s"));
    // The limit is due at block 300. The ten blocks beyond it leave time for the stop to arrive,
    // and 310 ends the loop if it never does.
    for (int block = 15; block < 310 && panel->captureState() == 1; ++block) {
        devices->input->feedQuietly(tenth);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(panel->captureState(), 0, 5000);
    QVERIFY(!devices->input->running());
    QCOMPARE(ui.audioTimer1->text(), QStringLiteral("0:30"));
    QCOMPARE(ui.audioTimer->text(), QStringLiteral("0:00"));
    // Exactly 30 seconds are in the clip, even if another block was fed before the stop arrived.
    QCOMPARE(media->recordedClip().size(), 44 + 320 * (30 * 50 - 2));
}

void TestVoicePanel::recordListenAndSend()
{
    open();
    ui.recordButton->click();
    devices->input->feed(VoiceTest::sine(1000, 44100, second));
    QTRY_COMPARE_WITH_TIMEOUT(ui.audioTimer1->text(), QStringLiteral("0:01"), 5000);
    QCOMPARE(ui.audioTimer->text(), QStringLiteral("0:29"));
    QCOMPARE(ui.audioSlider->value(), 9);
    QVERIFY(!ui.playbackButton->isEnabled());
    render(QStringLiteral("recording"));
    devices->input->feed(VoiceTest::sine(1000, 44100, second));
    // Stops right after the feed, with no wait for the counter: the second just fed must still
    // belong to the recording, as the played bytes show below.
    ui.recordButton->click();
    QCOMPARE(panel->captureState(), 0);
    QCOMPARE(popupText(), QStringLiteral("Press ENTER to Send"));
    render(QStringLiteral("recorded"));

    ui.playbackButton->click();
    QVERIFY(ui.pauseButton->isVisible());
    QVERIFY(!ui.playbackButton->isVisible());
    QVERIFY(!ui.recordButton->isEnabled());
    QVERIFY(!panel->popup());
    // Listening puts the remaining time back to its resting text, while audioTimer1 counts the
    // seconds played.
    QCOMPARE(ui.audioTimer->text(), QStringLiteral("-0:30"));
    devices->output->advance(second);
    QTRY_COMPARE_WITH_TIMEOUT(ui.audioTimer1->text(), QStringLiteral("0:01"), 5000);
    render(QStringLiteral("listening"));
    // The 44.1 kHz capture plays, not the clip.
    devices->output->advance(second);
    QCOMPARE(devices->output->played, VoiceTest::sine(1000, 44100, second) + VoiceTest::sine(1000, 44100, second));
    QTRY_COMPARE_WITH_TIMEOUT(popupText(), QStringLiteral("Press ENTER to Send"), 5000);
    QVERIFY(ui.playbackButton->isVisible());
    QVERIFY(!ui.pauseButton->isVisible());
    QVERIFY(ui.recordButton->isEnabled());
    QCOMPARE(ui.audioTimer1->text(), QStringLiteral("0:02"));

    // Listening again after the end starts from the beginning.
    ui.playbackButton->click();
    QVERIFY(ui.pauseButton->isVisible());
    // Pausing before the end brings back the play button and the send hint, just as reaching the
    // end does.
    ui.pauseButton->click();
    QVERIFY(ui.playbackButton->isVisible());
    QCOMPARE(popupText(), QStringLiteral("Press ENTER to Send"));
}

void TestVoicePanel::buttonAgainDiscards()
{
    open();
    record(1);
    // Made after the recording, so that the count covers only what closing the panel emits.
    QSignalSpy enable(panel, &VoicePanel::enableComposeTools);
    QSignalSpy send(panel, &VoicePanel::sendClip);
    ui.captureAudio->click();
    QVERIFY(!ui.audioFrame->isVisible());
    QVERIFY(ui.messageFrame->isVisible());
    QVERIFY(!ui.cancel1->isVisible());
    QVERIFY(!media->hasRecorder());
    QCOMPARE(enable.count(), 1);
    QVERIFY(!panel->returnReleased());
    // Opened again, nothing of the old recording is left to send.
    open();
    QCOMPARE(panel->captureState(), 1);
    // The state is 1 and the clip is empty, as on a first opening: closing dropped the recorder
    // together with its audio.
    QVERIFY(media->recordedClip().isEmpty());
    QCOMPARE(send.count(), 0);
}

void TestVoicePanel::popupKeepsSliderWidth()
{
    open();
    QVERIFY(panel->popup());
    QCOMPARE(panel->popup()->width(), ui.audioSlider->width());
    QCOMPARE(panel->popup()->height(), ui.audioSlider->height() + 6);
    const int before = ui.audioSlider->width();
    window->resize(window->width() + 200, window->height());
    // Waits for the layout to move the slider first. Otherwise the popup and the slider could
    // still agree at the old width and the next check would pass without a resize.
    QTRY_VERIFY_WITH_TIMEOUT(ui.audioSlider->width() != before, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(panel->popup()->width(), ui.audioSlider->width(), 5000);
    QCOMPARE(panel->popup()->geometry().left(), ui.audioSlider->geometry().left());
    render(QStringLiteral("open-wide"));
}

// The session tick removes a timed popup once its time has passed on the
// steady clock, which the machine's clock set either way does not move.
void TestVoicePanel::timedPopupExpires_data()
{
    QTest::addColumn<qint64>("jump");
    QTest::newRow("clock as it is") << qint64(0);
    QTest::newRow("clock set 2 h ahead") << qint64(7200);
    QTest::newRow("clock set 2 h behind") << qint64(-7200);
}

void TestVoicePanel::timedPopupExpires()
{
    QFETCH(qint64, jump);
    TestSteadyClock steady;
    TestWallClock::Shifted wall(0);
    open();
    QCOMPARE(panel->popupExpiry(), qint64(0));
    // Even the latest possible time must not remove a popup whose expiry is 0.
    panel->expirePopup(std::numeric_limits<qint64>::max());
    QVERIFY(panel->popup());
    // The jump comes before the popup is made, so an expiry taken from the wall clock would miss
    // the steady value below by two hours.
    wall.jump(jump);
    panel->audioPopup(QStringLiteral("later"), 5);
    const qint64 expiry = panel->popupExpiry();
    QCOMPARE(expiry, steady.now() + 5);
    // Tests both sides of the limit: one second before the expiry the popup stays, and at the
    // expiry itself it goes.
    panel->expirePopup(expiry - 1);
    QCOMPARE(popupText(), QStringLiteral("later"));
    panel->expirePopup(expiry);
    QVERIFY(!panel->popup());
    QCOMPARE(panel->popupExpiry(), qint64(0));
}

void TestVoicePanel::timeTexts_data()
{
    QTest::addColumn<int>("secs");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "0:00";
    QTest::newRow("five") << 5 << "0:05";
    QTest::newRow("thirty") << 30 << "0:30";
    // 61 seconds are one minute and one second, and the seconds are padded to two digits.
    QTest::newRow("over a minute") << 61 << "1:01";
}

void TestVoicePanel::timeTexts()
{
    QFETCH(int, secs);
    QFETCH(QString, text);
    QCOMPARE(VoicePanel::minutesSeconds(secs), text);
}

// Unlike the guiless main of the conversion tests, this one creates a QApplication, which widgets
// need.
QTEST_MAIN(TestVoicePanel)
#include "tst_voicepanel.moc"
