// The screen base: the title that shortens on narrow windows, the timed
// message of a label (its timer played by the test), the switch from one
// screen to another, the dark overlay under a message box, the tray hook of
// a minimised screen, and the local database closed with the window.

#include "testlib/BoxAnswer.h"
#include "testlib/ScreenGrab.h"

#include "app/PeltoGlobals.h"
#include "db/PeltoDatabase.h"
#include "peltowidgets/peltoOKMessageBox.h"
#include "peltowidgets/peltoScreen.h"
#include "testlib/ScreenTestSupport.h"
#include "testlib/UsersTestEnvironment.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A screen with one status label and a message timer in the test's hands. "Ready" is the text that
// has to come back after a timed message.
class LabelScreen : public peltoScreen
{
public:
    LabelScreen()
    {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        label = new QLabel(QStringLiteral("Ready"));
        label->setObjectName(QStringLiteral("statusLabel"));
        layout->addWidget(label);
        layout->addWidget(new QLabel(QStringLiteral("Some text under the status line")));
        setCentralWidget(central);
        // The style sheet below selects the window by this name, and the overlay test passes it on
        // when saving its pictures.
        setObjectName(QStringLiteral("labelScreen"));
        setStyleSheet(QStringLiteral("QMainWindow#labelScreen { background: #f4f4f4; }"));
        // The test plays the timer.
        setMessageTimer(new QTimer);
    }
    // Plays the end of the message time without waiting for it. The timer is stopped first, as a
    // single-shot timer is when it fires, and the signal is then invoked by name, because
    // QTimer::timeout can't be emitted from outside. The connected slots have run when this
    // returns, so the label can be checked straight away.
    void fire()
    {
        QVERIFY(messageTimer()->isActive());
        messageTimer()->stop();
        QMetaObject::invokeMethod(messageTimer(), "timeout");
    }
    // Public so that tests can read it; the widget tree of the screen owns it.
    QLabel *label;
};

} // namespace

class tst_ScreenBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        QVERIFY(ScreenTest::installProgramLook());
    }

    // Runs after a failed test too, when an early return may have left a box open. The hook must
    // go because the one set in minimisingTellsTheTray refers to a local list, which a later
    // screen would otherwise write to after its end.
    void cleanup()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
        peltoScreen::setWindowStateHook(nullptr);
    }

    // The limit lies between 250 and 251: a width of 250 still gets the short title, 251 the full
    // one.
    void title_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shortTitle");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("250") << 250 << true;
        QTest::newRow("251") << 251 << false;
        QTest::newRow("800") << 800 << false;
    }

    void title()
    {
        QFETCH(int, width);
        QFETCH(bool, shortTitle);
        peltoScreen screen;
        // A minimum size could otherwise keep the window from shrinking to 200.
        screen.setMinimumSize(0, 0);
        // Starts on the other side of the limit where that matters: 250 is reached from 600, while
        // 251 and 800 are reached from 250. The 200 row starts at 250 and stays on the short side.
        screen.resize(width == 250 ? 600 : 250, 200);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Resizing across the limit changes the title at once.
        screen.resize(width, 200);
        // The window system may apply the new size later, so the title is read only once the width
        // has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(screen.width(), width, 2000);
        QCOMPARE(screen.windowTitle(), shortTitle ? QStringLiteral("Pelto")
                                                  : QStringLiteral("Pelto - private messages that destroy themselves"));
    }

    void timedMessage_data()
    {
        QTest::addColumn<bool>("visibleBefore");
        QTest::addColumn<bool>("hideAfter");
        QTest::addColumn<int>("msec");
        QTest::addColumn<int>("interval");
        // A duration of 0 stands for the default of 5000 ms, while 1200 in the next row is used as
        // given.
        QTest::newRow("visible label, 0 ms") << true << false << 0 << 5000;
        QTest::newRow("hidden label") << false << false << 1200 << 1200;
        QTest::newRow("visible label hidden after") << true << true << 0 << 5000;
    }

    void timedMessage()
    {
        QFETCH(bool, visibleBefore);
        QFETCH(bool, hideAfter);
        QFETCH(int, msec);
        QFETCH(int, interval);
        LabelScreen screen;
        screen.show();
        screen.label->setVisible(visibleBefore);
        screen.showTimedMessage(screen.label, QStringLiteral("Connected"), msec, hideAfter);
        QCOMPARE(screen.label->text(), QStringLiteral("Connected"));
        QVERIFY(screen.label->isVisible());
        QCOMPARE(screen.messageTimer()->interval(), interval);
        QVERIFY(screen.messageTimer()->isSingleShot());
        screen.fire();
        QCOMPARE(screen.label->text(), QStringLiteral("Ready"));
        // The label ends up visible only if it was so before and isn't to be hidden: true for the
        // first row, false for the other two. A label that was hidden is shown just for the
        // message.
        QCOMPARE(screen.label->isVisible(), visibleBefore && !hideAfter);
    }

    // The second message arrives while the first is still up. The text to give back must stay
    // "Ready" and not become "first", and the timer takes the new duration.
    void secondMessageKeepsTheFirstState()
    {
        LabelScreen screen;
        screen.show();
        screen.showTimedMessage(screen.label, QStringLiteral("first"), 3000, false);
        screen.showTimedMessage(screen.label, QStringLiteral("second"), 4000, false);
        QCOMPARE(screen.label->text(), QStringLiteral("second"));
        QCOMPARE(screen.messageTimer()->interval(), 4000);
        screen.fire();
        QCOMPARE(screen.label->text(), QStringLiteral("Ready"));
    }

    void switchingScreens()
    {
        LabelScreen from;
        peltoScreen to;
        from.move(140, 90);
        from.resize(500, 400);
        to.resize(320, 240);
        from.show();
        QVERIFY(QTest::qWaitForWindowExposed(&from));
        // Leaves a message pending, so the switch has a label to restore and a timer to stop.
        from.showTimedMessage(from.label, QStringLiteral("Saved"), 0, false);
        // Hidden: both stay hidden, the next screen takes the position.
        from.switchTo(&to, true);
        QVERIFY(!from.isVisible());
        QVERIFY(!to.isVisible());
        QCOMPARE(to.geometry().topLeft(), from.geometry().topLeft());
        // Only the position is handed over; the next screen keeps its own size.
        QCOMPARE(to.size(), QSize(320, 240));
        QCOMPARE(to.windowTitle(), QStringLiteral("Pelto - private messages that destroy themselves"));
        // The label of the screen left is given back at once.
        QCOMPARE(from.label->text(), QStringLiteral("Ready"));
        QVERIFY(!from.messageTimer()->isActive());
        // With false the roles show: the screen switched to appears and the one left is hidden.
        to.switchTo(&from, false);
        QVERIFY(from.isVisible());
        QVERIFY(!to.isVisible());
    }

    // exec() blocks until the box is answered, so the checks on the open box run in the callback,
    // which has to be set up beforehand. What it measures is kept in locals and compared after
    // exec() returns.
    void overlayWhileABoxIsOpen()
    {
        LabelScreen screen;
        screen.resize(480, 320);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(!screen.overlayWidget());
        const int plain = ScreenGrab::save(&screen, QStringLiteral("peltoScreen"), screen.objectName());
        QVERIFY(plain > 2);
        QSize coveredAfterResize;
        int darkened = 0;
        QPoint boxBefore, boxAfter;
        auto seen = answerBoxes({QStringLiteral("OK")}, [&](peltoMessageBox *box) {
            // repaint() paints at once, so the overlay is looked at after a finished paint, both
            // here and after the box has closed.
            screen.repaint();
            QVERIFY(screen.overlayWidget());
            QCOMPARE(screen.overlayWidget()->size(), screen.size());
            darkened = ScreenGrab::save(&screen, QStringLiteral("peltoScreen"), screen.objectName(), QStringLiteral("overlay"));
            // Resized while the box is open: the overlay has to grow with the screen from 480 x
            // 320 to 560 x 380.
            screen.resize(560, 380);
            QCoreApplication::processEvents();
            coveredAfterResize = screen.overlayWidget()->size();
            // The box follows its screen.
            boxBefore = box->pos();
            screen.move(screen.pos() + QPoint(40, 30));
            QCoreApplication::processEvents();
            boxAfter = box->pos();
        });
        auto *box = new peltoOKMessageBox(&screen);
        box->setText(QStringLiteral("Message text"), Qt::PlainText);
        box->exec();
        QCOMPARE(seen->size(), 1);
        QCOMPARE(coveredAfterResize, QSize(560, 380));
        QVERIFY(darkened > 2);
        // Checks that the box moved, not by how much.
        QVERIFY(boxAfter != boxBefore);
        screen.repaint();
        QVERIFY(!screen.overlayWidget());
    }

    // The hook is in place before show(), and the exact list shows that showing the screen tells
    // it nothing: minimising gives false, restoring gives true.
    void minimisingTellsTheTray()
    {
        QList<bool> told;
        peltoScreen::setWindowStateHook([&](bool visible) { told.append(visible); });
        peltoScreen screen;
        screen.show();
        screen.setWindowState(Qt::WindowMinimized);
        screen.setWindowState(Qt::WindowNoState);
        QCOMPARE(told, (QList<bool>{false, true}));
    }

    void oneButtonBox()
    {
        peltoScreen screen;
        screen.show();
        auto seen = answerNextBox(QStringLiteral("&Dismiss"));
        QCOMPARE(screen.showMessageBox(QStringLiteral("Logged out"), QStringLiteral("&Dismiss")), 1);
        // value(0) returns an empty entry if no box was seen, so the comparison fails instead of
        // reading past the end of the list.
        QCOMPARE(seen->value(0).text, QStringLiteral("Logged out"));
        auto closed = answerNextBox(QString());
        // Pressing the button returned 1; this box, answered without naming a button, returns -1,
        // so callers can tell the two apart.
        QCOMPARE(screen.showMessageBox(QStringLiteral("Logged out"), QStringLiteral("&Dismiss")), -1);
    }

    // The screen is never given the connection: closing it acts on the global one. That one is
    // checked to be open first, or the last check would prove nothing.
    void closingTheWindowClosesTheDatabase()
    {
        UsersTest::setUpDataDirectory(QStringLiteral("screenbase"));
        QVERIFY(!UsersTest::openFreshDatabase().isEmpty());
        QVERIFY(databaseConnection.isOpen());
        peltoScreen screen;
        screen.show();
        QVERIFY(screen.close());
        QVERIFY(!databaseConnection.isOpen());
    }
};

QTEST_MAIN(tst_ScreenBase)
#include "tst_screenbase.moc"
