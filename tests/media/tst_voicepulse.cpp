// Voice clips on real sound devices without hardware: the test runs its own
// PulseAudio server (private runtime folder, a null sink as speaker, a
// 1 kHz sine source as microphone) and drives the real panel over Qt
// Multimedia. Run with PELTO_NO_SOUND_SERVER=1 it points Qt at a server
// that does not exist instead: then there is nothing to record from.

#include "forms/ui_ScrSession.h"
#include "media/VoiceClip.h"
#include "media/VoiceDevices.h"
#include "media/VoiceMedia.h"
#include "media/VoicePanel.h"

#include "testlib/LinkedMediaMaker.h"
#include "testlib/VoiceSignal.h"
#include "testlib/TestPulseServer.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int sineHertz = 1000;

bool noServer()
{
    return qEnvironmentVariableIntValue("PELTO_NO_SOUND_SERVER") == 1;
}

TestPulseServer *pulse = nullptr;

} // namespace

// Carries the screen's class name so that the style sheet's rules apply.
class ScrSession : public QMainWindow
{
    Q_OBJECT
};

class TestVoicePulse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordsTheSourceAndPlaysToTheEnd();
    void noServerCannotRecord();

private:
    VoiceMedia *media = nullptr;
    ScrSession *window = nullptr;
    Ui_ScrSession ui;
    VoicePanel *panel = nullptr;
};

void TestVoicePulse::initTestCase()
{
    if (!noServer())
        QVERIFY2(pulse && pulse->isUp(), "pulseaudio did not start");
}

void TestVoicePulse::init()
{
    media = new VoiceMedia(std::make_unique<QtVoiceDevices>());
    window = new ScrSession;
    ui.setupUi(window);
    ui.contentStack->setCurrentWidget(ui.messagesPage);
    for (QWidget *hidden : std::initializer_list<QWidget *>{ui.audioFrame, ui.playerFrame,
                                                             ui.cameraFrame, ui.cancel1, ui.spacer1})
        hidden->hide();
    const VoicePanelWidgets w = VoicePanelWidgets::fromForm(ui);
    panel = new VoicePanel(w, media, window);
    window->show();
}

void TestVoicePulse::cleanup()
{
    delete window;
    delete media;
    window = nullptr;
    media = nullptr;
}

// About two seconds from the sine source through the panel: the clip's
// length follows what was captured and it keeps the source's frequency;
// then it plays to its end on the null sink.
void TestVoicePulse::recordsTheSourceAndPlaysToTheEnd()
{
    if (noServer())
        QSKIP("needs the test's sound server");
    QSignalSpy error(panel, &VoicePanel::showError);
    ui.captureAudio->click();
    QCOMPARE(error.count(), 0);
    QVERIFY(ui.audioFrame->isVisible());
    uint captured = 0;
    connect(media, &VoiceMedia::audioPos, this, [&captured](uint secs) { captured = secs; });
    ui.recordButton->click();
    QCOMPARE(panel->captureState(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(captured >= 2, 30000);
    ui.recordButton->click();
    QCOMPARE(panel->captureState(), 0);

    const QByteArray clip = media->recordedClip();
    QVERIFY(clip.size() > VoiceClip::headerSize);
    const QByteArray samples = clip.mid(VoiceClip::headerSize);
    const double clipSeconds = samples.size() / 16000.0;
    QVERIFY2(clipSeconds > 1.5 && clipSeconds < 8.0, qPrintable(QString::number(clipSeconds)));
    QVERIFY(qAbs(media->recordedSeconds() - clipSeconds) < 0.5);
    const double hertz = VoiceTest::frequency(samples, 8000);
    QVERIFY2(qAbs(hertz - sineHertz) < sineHertz * 0.02, qPrintable(QString::number(hertz)));

    ui.captureAudio->click(); // the panel closes; the clip goes to the received-clip player
    QVERIFY(media->createAudioPlayer(clip));
    QSignalSpy positions(media, &VoiceMedia::playerPos);
    QSignalSpy done(media, &VoiceMedia::playerDone);
    QVERIFY(media->toggleAudioPlayback());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QVERIFY(!positions.isEmpty());
    uint last = 0;
    for (const QList<QVariant> &at : positions) {
        QVERIFY(at.at(0).toUInt() >= last);
        last = at.at(0).toUInt();
    }
    QVERIFY(last >= 1);
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
}

void TestVoicePulse::noServerCannotRecord()
{
    if (!noServer())
        QSKIP("runs with PELTO_NO_SOUND_SERVER=1");
    QSignalSpy error(panel, &VoicePanel::showError);
    ui.captureAudio->click();
    QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 5000);
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("cannot record"));
    QVERIFY(!ui.audioFrame->isVisible());
    QVERIFY(!panel->returnReleased());
}

int main(int argc, char **argv)
{
    TestPulseServer server(sineHertz, noServer() ? TestPulseServer::Absent : TestPulseServer::Running);
    pulse = &server;
    QApplication app(argc, argv);
    installLinkedMediaMaker();
    TestVoicePulse test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_voicepulse.moc"
