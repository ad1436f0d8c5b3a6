// Voice messages between two clients on the loopback server: the real main
// window (account B) on the test's own sound server (a 1 kHz sine source as
// microphone, a null sink as speaker) and pelto-script (account A) as a
// second program. A's clip plays to its end in B's list; B's recording, sent
// with Return, reaches A byte for byte.

#include "ScriptPeer.h"

#include "testlib/LinkedMediaMaker.h"
#include "testlib/ScreenGrab.h"
#include "testlib/VoiceSignal.h"

#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoOutbox.h"
#include "forms/ui_ScrSession.h"
#include "media/VoiceClip.h"
#include "media/VoiceMedia.h"
#include "media/VoicePanel.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageMember.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/TestPulseServer.h"

#include <QFile>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Main hands this pitch to the sound server, and the recording test measures against it, so both
// ends change together.
constexpr int sineHertz = 1000;
const QString PeerId = QStringLiteral("avoice01");
const QString PeerPassword = QStringLiteral("Peer voice 1");
// Points to a local of main, set before the tests run and not owned here; it stays valid until
// qExec returns.
TestPulseServer *pulse = nullptr;
} // namespace

class tst_VoiceExchange : public QObject
{
    Q_OBJECT

    SessionWindowFixture fixture;
    // Declared before the peer, so it is destroyed after it: the peer's data folder and the WAV
    // files lie in here.
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;
    // The whole WAV file that A sends, header included, kept to compare with what B unlocks.
    QByteArray peerClip;

    peltoMain *window() { return fixture.window(); }
    ScrSession *screen() { return fixture.session(); }
    Ui_ScrSession *ui() { return screen()->form(); }

    QString login() const { return ScriptPeer::loginLines(PeerId, PeerPassword); }

    QList<MessageMember *> rows() { return fixture.messageRows(); }

    // Returns the first voice row of that direction, or null while there is none, so callers can
    // poll it until the row appears.
    MessageMember *voiceRow(bool incoming)
    {
        for (MessageMember *row : rows()) {
            if (row->message()->isIncoming() == incoming && row->isVoiceClip)
                return row;
        }
        return nullptr;
    }

    // A mouse click on the row's bubble, where the list was last drawn.
    void clickRow(MessageMember *row)
    {
        QListWidget *list = ui()->lvMessages;
        list->scrollToItem(row);
        // repaint() draws at once, where update() would only queue it, so bubbleRect is current
        // for the scrolled position when the click is aimed.
        list->viewport()->repaint();
        QVERIFY(!row->bubbleRect.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row->bubbleRect.center());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pulse && pulse->isUp(), "pulseaudio did not start");
        QVERIFY(work.isValid());
        QVERIFY2(fixture.setUp(QStringLiteral("bvoice01"), QStringLiteral("B voice word 1")),
                 qPrintable(fixture.failure()));
        // The fixture has to be up first, because the peer is given its server.
        peer = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/peer"), fixture.server());
        const ScriptPeer::Run registered = peer->registerAccount(PeerId, PeerPassword);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
    }

    void cleanupTestCase() { fixture.tearDown(); }

    // A sends a 2.2-s clip (a text file is refused first); B's second click
    // (the first unlocks) plays it on the null sink: whole seconds rise, the
    // end comes once and the row's progress ends with it.
    void peerClipPlaysToTheEnd()
    {
        // 2 * 16000 + 3200 = 35200 samples, which is 2.2 s at 16000 a second.
        const QByteArray samples = VoiceTest::sine(440, VoiceClip::clipRate, 2 * 16000 + 3200);
        // The header takes the length of the sample data in bytes, without the header itself.
        peerClip = VoiceClip::header(quint32(samples.size())) + samples;
        const QString clipPath = work.filePath(QStringLiteral("peer.wav"));
        const QString textPath = work.filePath(QStringLiteral("notes.wav"));
        QFile clipFile(clipPath);
        QVERIFY(clipFile.open(QIODevice::WriteOnly) && clipFile.write(peerClip) == peerClip.size());
        // Closing flushes QFile's buffer; the peer is another process and would otherwise read a
        // short file.
        clipFile.close();
        QFile textFile(textPath);
        QVERIFY(textFile.open(QIODevice::WriteOnly));
        // The text carries a .wav name, so the name alone does not give it away.
        textFile.write(QByteArray(200, 'x'));
        textFile.close();
        // The refused file comes first and must leave no message behind: B's list is later
        // expected to hold exactly one row.
        const ScriptPeer::Run sent = peer->run(
            login()
            + QStringLiteral("validate %1\nTEST validate B\nfindconvo\nadduser %1\nfind\nTEST find\nmsgttl 600\n"
                             "sendaudio %2\ntest $(?) == 0\nTEST a text file is no clip\nsendaudio %3\n"
                             "TEST sendaudio\nlogout\n")
                  .arg(fixture.userId(), textPath, clipPath));
        QVERIFY2(sent.allPassed(5), qPrintable(sent.report()));

        QVERIFY(QTest::qWaitFor([&] {
            // Binds the list only while none is bound, so the repeated polls do not replace it.
            if (!screen()->convoDelegate()->boundList)
                screen()->setConvoList(PeltoCore::PeltoConvo::convoList());
            window()->refreshStart();
            return ui()->lvConvos->count() >= 1;
        }, 30000));
        auto *convoRow = static_cast<ConvoMember *>(ui()->lvConvos->item(0));
        screen()->onConvoClicked(convoRow);
        auto *convo = static_cast<PeltoCore::PeltoConvo *>(convoRow->object);
        // Opens the conversation only if the click has not already made its messages the current
        // ones.
        if (window()->convoMessages != convo->messages()) {
            window()->convoMessages = convo->messages();
            screen()->openConvo(convo, convo->messages());
        }
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() == 1, 20000);
        MessageMember *row = rows().first();
        QVERIFY(row->message()->isIncoming());
        QCOMPARE(row->message()->openState(), 1);

        clickRow(row);
        QTRY_COMPARE_WITH_TIMEOUT(row->message()->openState(), 2, 10000);
        // The row is looked up again instead of keeping the old pointer, and only counts once it
        // is marked as a voice clip.
        QTRY_VERIFY_WITH_TIMEOUT((row = voiceRow(true)) != nullptr, 10000);
        QCOMPARE(row->message()->audioBody(), peerClip);

        VoiceMedia *media = window()->voiceMedia();
        // Both spies exist before the click, so not even the earliest position or end signal is
        // missed.
        QSignalSpy positions(media, &VoiceMedia::playerPos);
        QSignalSpy done(media, &VoiceMedia::playerDone);
        clickRow(row);
        QVERIFY(media->hasPlayer());
        QVERIFY(row->playbackStep >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QStringList seen;
        for (const QList<QVariant> &at : positions)
            seen << at.at(0).toString();
        // Positions may repeat but not fall: 0 1 1 2 passes, 0 2 1 fails at the 1. The 2.2 s clip
        // must also get to second 2.
        uint last = 0;
        for (const QList<QVariant> &at : positions) {
            QVERIFY2(at.at(0).toUInt() >= last, qPrintable(seen.join(QLatin1Char(' '))));
            last = at.at(0).toUInt();
        }
        QVERIFY2(last >= 2, qPrintable(QString::number(last)));
        QTRY_VERIFY(!media->hasPlayer());
        QCOMPARE(row->playbackStep, -1);
        // The end is reported once; nothing follows it.
        QTest::qWait(100);
        QCOMPARE(done.count(), 1);
    }

    // B records about a second of the sine source and presses Return: the
    // clip goes out and A saves exactly its bytes.
    void recordedClipReachesThePeerExactly()
    {
        // Runs in the conversation the previous test left open; Qt Test calls the slots in the
        // order they are declared.
        auto *panel = screen()->findChild<VoicePanel *>();
        QVERIFY(panel);
        VoiceMedia *media = window()->voiceMedia();
        ui()->captureAudio->click();
        QVERIFY(ui()->audioFrame->isVisible());
        uint captured = 0;
        QMetaObject::Connection seconds
            = connect(media, &VoiceMedia::audioPos, this, [&captured](uint secs) { captured = secs; });
        ui()->recordButton->click();
        QCOMPARE(panel->captureState(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(captured >= 1, 20000);
        // The record button shows the microphone frames while it records.
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("audioFrame"),
                                 QStringLiteral("sine-recording")) > 8);
        ui()->recordButton->click();
        // The lambda writes to a local of this function while its context object lives on, so the
        // connection has to end before the function does.
        disconnect(seconds);
        QCOMPARE(panel->captureState(), 0);
        // Taken before Return sends the clip, as the reference for A's saved file.
        const QByteArray clip = media->recordedClip();
        QVERIFY(clip.size() > VoiceClip::headerSize + 8000);
        // The header is cut off because its bytes are not samples and would disturb the
        // measurement.
        const double hertz = VoiceTest::frequency(clip.mid(VoiceClip::headerSize), VoiceClip::clipRate);
        // Two percent of 1000 Hz is 20 Hz: a reading of 985 passes, 1025 fails.
        QVERIFY2(qAbs(hertz - sineHertz) < sineHertz * 0.02, qPrintable(QString::number(hertz)));
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("audioFrame"),
                                 QStringLiteral("sine-recorded")) > 8);

        QTest::keyClick(ui()->playbackButton, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!ui()->audioFrame->isVisible(), 5000);
        QVERIFY(ui()->messageFrame->isVisible());
        MessageMember *row = nullptr;
        // Asks for an outgoing row, since A's clip from the previous test can still be in the same
        // list.
        QTRY_VERIFY_WITH_TIMEOUT((row = voiceRow(false)) != nullptr, 10000);
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
        QVERIFY(outbox);
        // The id stays empty until the message is sent; A must not look for it sooner.
        QTRY_VERIFY_WITH_TIMEOUT(!outbox->localMsgId().isEmpty(), 30000);

        const QString saved = work.filePath(QStringLiteral("from-b.wav"));
        // The loop goes through the whole conversation, which also holds A's own clip, and saves
        // just what is still unopened: B's recording.
        const ScriptPeer::Run read = peer->run(
            login()
            + QStringLiteral("check\nTEST check\ngetconvos\nTEST getconvos\nopenconvo 0\nTEST openconvo\n"
                             "set $i 0\nwhiletrue\n  openmsg $(i)\n  test $(message.inboxstate) == UNOPENED\n"
                             "  iftrue\n    unlock $(i)\n    saveaudio $(i) %1\n    TEST A saves the clip of B\n  endif\n"
                             "  incr $i\n  test $(i) < $(convo.msgs)\nendwhile\nlogout\n")
                  .arg(saved));
        QVERIFY2(read.allPassed(5), qPrintable(read.report()));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray got = file.readAll();
        // Sizes are compared first, so a cut or padded file fails with both numbers shown.
        QCOMPARE(got.size(), clip.size());
        QVERIFY(got == clip);
    }
};

int main(int argc, char **argv)
{
    // Locals are destroyed in reverse order: the test with its window goes first, then the
    // application, and the sound server last. The test object also needs the QApplication to exist
    // before it.
    TestPulseServer server(sineHertz);
    pulse = &server;
    QApplication app(argc, argv);
    installLinkedMediaMaker();
    tst_VoiceExchange test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_voiceexchange.moc"
