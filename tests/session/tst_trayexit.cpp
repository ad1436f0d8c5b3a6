// The end of the program with the session in the tray, in the real main
// window (account B, its tray able to take the window) with account A as a
// second program (pelto-script): a box, the picture viewer or the video
// player that closes while the session screen is hidden in the tray is no
// last window that ends the program, and whatever else ends the event loop
// ends the session as Quit does: logged out, the shredder's fill files gone,
// the conversation cleaner and the player's threads ended.

#include "ScriptPeer.h"

#include "testlib/LinkedMediaMaker.h"
#include "testlib/ShredderTestVolume.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoShredder.h"
#include "mainwindow/peltoMain.h"
#include "media/ImageViewer.h"
#include "media/VideoPlayer.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/MessageMember.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"
#include "forms/ui_ScrSession.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {
const QString PeerId = QStringLiteral("atray01");
const QString PeerPassword = QStringLiteral("Peer tray pass 1");
const QString MediaText = QStringLiteral("a picture and a video for the tray");
// The exit code with which a test ends the loop itself.
constexpr int LoopWentOn = 77;
// Slots of the message's attachments, in the order A attaches them.
constexpr int PictureSlot = 0;
constexpr int VideoSlot = 1;

// Counts the requests to quit that reach the application object: Qt posts
// one when it takes a closed window for the last one.
class QuitWatch : public QObject
{
public:
    QuitWatch() { qApp->installEventFilter(this); }
    ~QuitWatch() override { qApp->removeEventFilter(this); }
    int quits = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            ++quits;
        return false;
    }
};
} // namespace

class tst_TrayExit : public QObject
{
    Q_OBJECT

    SessionWindowFixture fixture;
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;

    peltoMain *window() const { return fixture.window(); }
    ScrSession *screen() const { return fixture.session(); }
    Ui_ScrSession *ui() const { return screen()->form(); }
    MessageDelegate *delegate() const { return screen()->messageDelegate(); }

    static QStringList fillFiles()
    {
        return QDir(PeltoShredder::shredDirectory()).entryList({QStringLiteral("aftemp*")}, QDir::Files);
    }

    // A video of `seconds` made by the ffmpeg tool: long enough to be still
    // playing while a test looks at its threads.
    bool makeVideo(const QString &path, int seconds)
    {
        const QString length = QString::number(seconds);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + length,
                      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
               && ffmpeg.exitCode() == 0;
    }

    MessageMember *mediaRow() const { return fixture.messageRows().value(0); }

    // Where the list last drew the attachment's icon.
    QPoint attachmentPoint(int slot) const
    {
        MessageMember *row = mediaRow();
        QListWidget *list = ui()->lvMessages;
        list->scrollToItem(row);
        list->doItemsLayout();
        list->viewport()->repaint();
        return row->attachmentRects[slot].center();
    }

    // The session screen shown, then closed with a tray to take it: it hides
    // there, as Alt+F4 does on a desktop with a tray.
    void hideSessionToTheTray()
    {
        QVERIFY(!screen()->close());
        QVERIFY(!screen()->isVisible());
        QCOMPARE(window()->currentScreen(), static_cast<peltoScreen *>(screen()));
    }

    // Runs `step` from inside the application's event loop, as the program
    // runs it, then ends the loop behind whatever the step left queued.
    // True when the loop went on after the step: nothing asked the
    // application to quit (no quit request reached it, and the loop ended
    // only at the test's own exit).
    static bool loopGoesOnAfter(const std::function<void()> &step)
    {
        QuitWatch watch;
        QObject context;
        QMetaObject::invokeMethod(&context, [&] {
            step();
            QMetaObject::invokeMethod(&context, [] { QCoreApplication::exit(LoopWentOn); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
        const int result = QApplication::exec();
        if (result != LoopWentOn || watch.quits != 0)
            qWarning("the loop ended with %d after %d quit request(s)", result, watch.quits);
        return result == LoopWentOn && watch.quits == 0;
    }

private slots:
    void initTestCase()
    {
        installLinkedMediaMaker();
        QVERIFY(work.isValid());
        QVERIFY2(fixture.setUp(QStringLiteral("btray01"), QStringLiteral("B tray pass 1")),
                 qPrintable(fixture.failure()));
        peer = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/peer"), fixture.server());
        const ScriptPeer::Run registered = peer->registerAccount(PeerId, PeerPassword);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));

        // A sends B a picture and a video that stay for ten minutes once open.
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x80, 0xc0));
        const QString picturePath = work.filePath(QStringLiteral("picture.png"));
        QVERIFY(picture.save(picturePath));
        const QString videoPath = work.filePath(QStringLiteral("video.mp4"));
        QVERIFY(makeVideo(videoPath, 60));
        const ScriptPeer::Run sent = peer->run(
            ScriptPeer::loginLines(PeerId, PeerPassword)
            + QStringLiteral("validate %1\nTEST validate B\nfindconvo\nadduser %1\nfind\nTEST find\n"
                             "msgtext %2\nattach %3\nTEST attach the picture\nattach %4\nTEST attach the video\n"
                             "msgttl 600\nnewmsg\nTEST newmsg\nsend\nTEST send\nlogout\n")
                  .arg(fixture.userId(), MediaText, picturePath, videoPath));
        QVERIFY2(sent.allPassed(6), qPrintable(sent.report()));

        // B opens it: its attachments are decoded and their icons drawn.
        QVERIFY(fixture.checkUntilConvos(1));
        fixture.openConvoRow(ui()->lvConvos->item(0));
        QTRY_VERIFY_WITH_TIMEOUT(mediaRow() != nullptr, 20000);
        MessageMember *row = mediaRow();
        QListWidget *list = ui()->lvMessages;
        list->scrollToItem(row);
        list->viewport()->repaint();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row->bubbleRect.center());
        QTRY_COMPARE_WITH_TIMEOUT(row->message()->openState(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(row->attachmentCount, 2, 10000);
        QCOMPARE(row->attachmentKinds[PictureSlot], 2);
        QCOMPARE(row->attachmentKinds[VideoSlot], 4);
    }

    void init()
    {
        QVERIFY(window()->loggedIn);
        window()->trayShow();
        QVERIFY(screen()->isVisible());
    }

    void cleanup()
    {
        peltoMessageBox::closeAll();
    }

    void cleanupTestCase() { fixture.tearDown(); }

    // With the session screen in the tray, the window that closes is the
    // only one shown: the program goes on, the session logged in.
    void lastShownWindowClosingInTheTrayKeepsTheProgram_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::newRow("connectivity error box, Escape") << "box";
        QTest::newRow("picture viewer, mouse released") << "picture";
        QTest::newRow("video player, mouse released") << "video";
    }
    void lastShownWindowClosingInTheTrayKeepsTheProgram()
    {
        QFETCH(QString, closing);
        std::function<void()> step;
        bool closed = false;
        QPoint point;
        QPointer<QWidget> opened;
        if (closing == QLatin1String("box")) {
            hideSessionToTheTray();
            // The box comes up alone; Escape (down and up) closes it.
            step = [&] {
                QTimer escape;
                QObject::connect(&escape, &QTimer::timeout, [&] {
                    for (QWidget *widget : QApplication::topLevelWidgets()) {
                        auto *box = qobject_cast<peltoMessageBox *>(widget);
                        if (box && box->isVisible()) {
                            escape.stop();
                            QTest::keyClick(box, Qt::Key_Escape);
                        }
                    }
                });
                escape.start(5);
                // Bounded: a box that never shows is ended, and the row fails.
                QTimer::singleShot(30000, &escape, [] { peltoMessageBox::closeAll(); });
                window()->showMessage(QStringLiteral("Network Connectivity Error: Please check your Internet access"));
                closed = !escape.isActive();
            };
        } else {
            // Held open with the mouse; the screen goes to the tray meanwhile,
            // and the release closes what the press opened.
            const int slot = closing == QLatin1String("picture") ? PictureSlot : VideoSlot;
            point = attachmentPoint(slot);
            QTest::mousePress(ui()->lvMessages->viewport(), Qt::LeftButton, Qt::NoModifier, point);
            if (slot == PictureSlot)
                opened = delegate()->imageViewer.data();
            else
                opened = delegate()->videoPlayer.data();
            QVERIFY(opened && opened->isVisible());
            if (slot == VideoSlot)
                QVERIFY(delegate()->videoPlayer->isPictureThreadRunning());
            hideSessionToTheTray();
            QVERIFY(opened->isVisible());
            step = [&] {
                QTest::mouseRelease(ui()->lvMessages->viewport(), Qt::LeftButton, Qt::NoModifier, point);
                closed = opened.isNull() || !opened->isVisible();
            };
        }
        QVERIFY(loopGoesOnAfter(step));
        QVERIFY(closed);
        QVERIFY(window()->loggedIn);
        QVERIFY(PeltoSessionContext::current());
        QVERIFY(!delegate()->imageViewer);
        QVERIFY(!delegate()->videoPlayer);
    }

    // Whatever ends the event loop (here a quit that none of the program's
    // ways out asked for) ends the session as Quit does, while the shredder
    // writes and a video plays: logged out, no fill file left, the cleaner's
    // and the player's threads ended.
    void loopEndedOtherwiseEndsLikeQuit()
    {
        PeltoSessionContext *context = PeltoSessionContext::current();
        QVERIFY(context && context->shredder);
        // Small fill files on a volume with room for forty of them.
        ShredderTest::SimulatedVolume volume;
        QVERIFY(ShredderTest::moveToSmallVolume(context->shredder, &volume, 40));
        context->shredder->start();
        QTRY_VERIFY_WITH_TIMEOUT(!fillFiles().isEmpty(), 20000);
        QVERIFY(convoCleanerThread.isRunning());

        const QPoint point = attachmentPoint(VideoSlot);
        QTest::mousePress(ui()->lvMessages->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QPointer<VideoPlayer> player = delegate()->videoPlayer.data();
        QVERIFY(player && player->isPictureThreadRunning());
        hideSessionToTheTray();

        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        QCOMPARE(peltoMain::runEventLoop(), 0);

        QVERIFY(!window()->loggedIn);
        QVERIFY(!PeltoSessionContext::current());
        QCOMPARE(fillFiles(), QStringList());
        QVERIFY(!convoCleanerThread.isRunning());
        QVERIFY(player.isNull());
        // A second end does nothing more.
        QSignalSpy loggingOut(window(), &peltoMain::loggingout);
        window()->endProgram();
        QCOMPARE(loggingOut.size(), 0);
    }
};

QTEST_MAIN(tst_TrayExit)
#include "tst_trayexit.moc"
