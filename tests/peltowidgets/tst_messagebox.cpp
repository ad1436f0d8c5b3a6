#include "peltowidgets/peltoMessageBox.h"
#include "peltowidgets/peltoOKMessageBox.h"
#include "peltowidgets/peltoScreen.h"

#include "WidgetsTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs `step` once the nested loop of exec() is running. A step that stops
// early on a failed check leaves the open boxes closed, so exec() returns.
void whileWaiting(std::function<void()> step)
{
    // A zero timer fires on the first turn of an event loop, so this has to be called before
    // exec(); called afterwards, it would come too late to end the box. The step is copied into
    // the timer's lambda and may outlive the caller's argument.
    QTimer::singleShot(0, qApp, [step]() {
        step();
        // A failing QVERIFY or QCOMPARE merely returns from the step's lambda. Without this check
        // the click after it would never happen and exec() would wait for ever.
        if (QTest::currentTestFailed())
            peltoMessageBox::closeAll();
    });
}

// The tests index this list in the order of the addButton() calls: at(0) is the button added
// first.
QList<QPushButton *> buttonsOf(peltoMessageBox *box)
{
    return box->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// Counts the two calls in place of the screen's own reaction, so a test can tell whether a box
// made the screen expand or close its popups.
class CountingScreen : public peltoScreen
{
public:
    void closePopups() override { ++popupsClosed; }
    void expand() override { ++expanded; }
    int popupsClosed = 0;
    int expanded = 0;
};

// Receives the completion notice by slot. The count grows over the whole run, so tests compare it
// with a value taken beforehand.
class MainWindowStandIn : public QObject
{
    Q_OBJECT
public:
    int completions = 0;
public slots:
    void notifyComplete() { ++completions; }
};

} // namespace

class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void clickedRole_data();
    void clickedRole();
    void endedWithoutClick_data();
    void endedWithoutClick();
    void newBoxEndsWaitingOne();
    void width_data();
    void width();
    void placedAboveParentCentre();
    void screenDarkensAndFollows();
    void boxWithoutParent();
    void fieldsReadAfterExec();
    void plainBoxHasNoFields();
    void mainWindowToldWhenDone();
    void endedBeforeExecReturnsAtOnce();

private:
    MainWindowStandIn mainWindow;
    // Read through the lambda given to setMainWindow(), at each call and not once, so a test can
    // put a screen in place later. Null means that no screen is shown.
    CountingScreen *currentScreen = nullptr;
};

void TestMessageBox::initTestCase()
{
    QVERIFY(WidgetsTest::installProgramLook());
    peltoMessageBox::setMainWindow(&mainWindow, [this]() -> peltoScreen * { return currentScreen; });
}

// The order matters: closing a box can post events, those are handled next, and deletions asked
// for with deleteLater() come last. They are sent explicitly because processEvents() outside a
// running loop leaves them waiting.
void TestMessageBox::cleanup()
{
    peltoMessageBox::closeAll();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestMessageBox::clickedRole_data()
{
    QTest::addColumn<QList<int>>("roles");
    QTest::addColumn<int>("clickIndex");
    QTest::addColumn<int>("expected");
    QTest::newRow("first of three") << QList<int>{1, 2, 3} << 0 << 1;
    QTest::newRow("last of three") << QList<int>{1, 2, 3} << 2 << 3;
    // Both buttons carry role 5 and the second is clicked: the result is the role 5, not the index
    // 1.
    QTest::newRow("shared role") << QList<int>{5, 5} << 1 << 5;
    // Role 0 is a proper answer and has to stay distinct from the -1 of a box that ended without a
    // click.
    QTest::newRow("single zero") << QList<int>{0} << 0 << 0;
}

void TestMessageBox::clickedRole()
{
    QFETCH(QList<int>, roles);
    QFETCH(int, clickIndex);
    QFETCH(int, expected);
    QWidget parent;
    parent.resize(600, 500);
    auto *box = new peltoMessageBox(&parent, 0, 420);
    box->setTitle(QStringLiteral("Question"));
    box->setText(QStringLiteral("Really?"), Qt::PlainText);
    for (int role : roles)
        box->addButton(QStringLiteral("Answer %1").arg(role), role);
    whileWaiting([box, clickIndex]() {
        QVERIFY(box->isVisible());
        QTest::mouseClick(buttonsOf(box).at(clickIndex), Qt::LeftButton);
    });
    QCOMPARE(box->exec(), expected);
}

void TestMessageBox::endedWithoutClick_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closeAll") << "closeAll";
    QTest::newRow("close event") << "close";
    QTest::newRow("escape key") << "escape";
}

// Three ways to end a box without an answer: from outside, by a close event and by the keyboard.
// Each must give -1 and emit closing exactly once, even if closing the window and ending the loop
// both pass through the same code.
void TestMessageBox::endedWithoutClick()
{
    QFETCH(QString, how);
    auto *box = new peltoOKMessageBox(nullptr);
    box->setText(QStringLiteral("Done"), Qt::PlainText);
    QSignalSpy closing(box, &peltoMessageBox::closing);
    whileWaiting([box, how]() {
        if (how == QLatin1String("closeAll"))
            peltoMessageBox::closeAll();
        else if (how == QLatin1String("close"))
            box->close();
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Escape);
    });
    QCOMPARE(box->exec(), -1);
    QCOMPARE(closing.count(), 1);
    QVERIFY(!box->isVisible());
}

// The second box is made inside the first one's loop. Making it hides the first at once, but
// first->exec() can return only after the step, which itself waits in second->exec(), has
// finished. So the second result, 7, is already stored when the first gives -1. The locals
// captured by reference outlive both loops.
void TestMessageBox::newBoxEndsWaitingOne()
{
    auto *first = new peltoMessageBox(nullptr, 0, 420);
    first->addButton(QStringLiteral("First"), 1);
    QPointer<peltoMessageBox> second;
    int secondResult = 0;
    whileWaiting([&]() {
        second = new peltoMessageBox(nullptr, 0, 420);
        second->addButton(QStringLiteral("Second"), 7);
        QVERIFY(!first->isVisible());
        whileWaiting([&]() {
            QVERIFY(second->isVisible());
            QTest::mouseClick(buttonsOf(second).first(), Qt::LeftButton);
        });
        secondResult = second->exec();
    });
    QCOMPARE(first->exec(), -1);
    QCOMPARE(secondResult, 7);
}

// One or two buttons fit the 420 asked for; from the third on the box grows, to 595 and then 645.
void TestMessageBox::width_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("expected");
    QTest::newRow("one") << 1 << 420;
    QTest::newRow("two") << 2 << 420;
    QTest::newRow("three") << 3 << 595;
    QTest::newRow("four") << 4 << 645;
}

void TestMessageBox::width()
{
    QFETCH(int, buttons);
    QFETCH(int, expected);
    // This box never enters exec(), so the scoped pointer deletes it. Equal minimum and maximum
    // widths show that the size is fixed, not just a first proposal.
    QScopedPointer<peltoMessageBox> box(new peltoMessageBox(nullptr, 0, 420));
    for (int i = 1; i <= buttons; ++i)
        box->addButton(QStringLiteral("Choice %1").arg(i), i);
    QCOMPARE(box->width(), expected);
    QCOMPARE(box->minimumWidth(), expected);
    QCOMPARE(box->maximumWidth(), expected);
}

void TestMessageBox::placedAboveParentCentre()
{
    QWidget parent;
    parent.setGeometry(100, 80, 900, 700);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    auto *box = new peltoOKMessageBox(&parent);
    // Centred across, but 75 px above the centre in height. For a box 420 wide the left edge would
    // be (900 - 420) / 2 = 240 px right of the parent's.
    QCOMPARE(box->x(), parent.x() + (900 - box->width()) / 2);
    QCOMPARE(box->y(), parent.y() + (700 - box->height()) / 2 - 75);
    whileWaiting([box]() { box->close(); });
    QCOMPARE(box->exec(), -1);
}

void TestMessageBox::screenDarkensAndFollows()
{
    CountingScreen screen;
    screen.setGeometry(50, 40, 800, 600);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Set before the box is made, so that the lookup registered in initTestCase() already finds
    // this screen.
    currentScreen = &screen;

    auto *box = new peltoOKMessageBox(&screen);
    box->setText(QStringLiteral("Over the screen"), Qt::PlainText);
    QVERIFY(screen.messageBoxOpen());
    QCOMPARE(screen.expanded, 1);
    whileWaiting([&]() {
        // Placed by the box's real size, 75 px above the screen's centre.
        QCOMPARE(box->x(), screen.x() + (800 - box->width()) / 2);
        QCOMPARE(box->y(), screen.y() + (600 - box->height()) / 2 - 75);
        // repaint() paints at once, so the overlay can be looked up on the next line without
        // waiting.
        screen.repaint();
        auto *overlay = screen.findChild<QWidget *>(QStringLiteral("messageBoxOverlay"));
        QVERIFY(overlay && overlay->isVisible());
        QCOMPARE(overlay->geometry(), screen.rect());

        // After a move the box follows to the exact centre, without the 75 px of its first
        // placing. The first comparison retries because the move may reach the box later; y is
        // then settled too.
        screen.move(250, 140);
        QTRY_COMPARE(box->x(), 250 + (800 - box->width()) / 2);
        QCOMPARE(box->y(), 140 + (600 - box->height()) / 2);
        QTest::mouseClick(buttonsOf(box).first(), Qt::LeftButton);
    });
    QCOMPARE(box->exec(), 0);
    QVERIFY(!screen.messageBoxOpen());
    screen.repaint();
    QTRY_VERIFY(!screen.findChild<QWidget *>(QStringLiteral("messageBoxOverlay")));
    QVERIFY(screen.popupsClosed >= 1);
    // The screen is a local object, so the shared pointer must not keep its address after this
    // function.
    currentScreen = nullptr;
}

void TestMessageBox::boxWithoutParent()
{
    auto *box = new peltoMessageBox(nullptr, 0, 420);
    // Without a parent there is nothing to centre on, and the position set by the caller has to
    // survive exec().
    box->move(33, 44);
    box->addButton(QStringLiteral("OK"), 0);
    QVERIFY(buttonsOf(box).first()->styleSheet().contains(QStringLiteral("font-size: 20px")));
    whileWaiting([box]() {
        QCOMPARE(box->pos(), QPoint(33, 44));
        box->close();
    });
    QCOMPARE(box->exec(), -1);

    // Over a screen the application sheet styles the buttons.
    CountingScreen screen;
    auto *overScreen = new peltoMessageBox(&screen, 0, 420);
    overScreen->addButton(QStringLiteral("OK"), 0);
    QCOMPARE(buttonsOf(overScreen).first()->styleSheet(),
             QStringLiteral("border-radius: 0px; background-color: #3c3c3c;"));
    // Deleted without exec(): the destructor alone must release the screen, or it would go on
    // reporting an open box.
    delete overScreen;
    QVERIFY(!screen.messageBoxOpen());
}

void TestMessageBox::fieldsReadAfterExec()
{
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    QVERIFY(QTest::qWaitForWindowActive(&parent));
    // The second argument selects the fields: 2 gives ID and password, 1 the password alone, as
    // the second box below shows.
    auto *box = new peltoMessageBox(&parent, 2, 420);
    box->addButton(QStringLiteral("&Cancel"), 1);
    box->addButton(QStringLiteral("&Terminate"), 2);
    QCOMPARE(box->idLabel.text(), QStringLiteral("Pelto ID:"));
    QCOMPARE(box->passwordLabel.text(), QStringLiteral("Password:"));
    QCOMPARE(box->passwordEdit.echoMode(), QLineEdit::Password);
    whileWaiting([box]() {
        // Keys go to the focus widget, which is known only once the box's window has become
        // active, hence the retry.
        QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
        QCOMPARE(QApplication::focusWidget(), &box->idEdit);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("anna2026"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &box->passwordEdit);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("s3cret!"));
        QVERIFY(!box->passwordEdit.displayText().contains(QStringLiteral("s3cret")));
        // The first Tab goes from the password to Cancel, the second to Terminate, which is at(1).
        // Space then presses it and gives role 2.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), buttonsOf(box).at(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    });
    QCOMPARE(box->exec(), 2);
    QCOMPARE(box->idEdit.text(), QStringLiteral("anna2026"));
    QCOMPARE(box->passwordEdit.text(), QStringLiteral("s3cret!"));

    auto *passwordBox = new peltoMessageBox(&parent, 1, 420);
    passwordBox->addButton(QStringLiteral("&Cancel"), 1);
    whileWaiting([passwordBox]() {
        QTRY_COMPARE(QGuiApplication::focusWindow(), passwordBox->windowHandle());
        QCOMPARE(QApplication::focusWidget(), &passwordBox->passwordEdit);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    QCOMPARE(passwordBox->exec(), -1);
}

// A count of 7 is not one of the field choices and gives no fields. The edits are members and
// exist all the same, but have no parent and stay empty, so reading them does no harm.
void TestMessageBox::plainBoxHasNoFields()
{
    QScopedPointer<peltoMessageBox> box(new peltoMessageBox(nullptr, 7, 420));
    QVERIFY(!box->passwordEdit.parent());
    QVERIFY(!box->idEdit.parent());
    QVERIFY(box->passwordEdit.text().isEmpty());
    QVERIFY(box->idEdit.text().isEmpty());
    QCOMPARE(box->titleLabel.text(), QStringLiteral("Notice"));
}

void TestMessageBox::mainWindowToldWhenDone()
{
    const int before = mainWindow.completions;
    auto *box = new peltoOKMessageBox(nullptr);
    whileWaiting([box]() { QTest::mouseClick(buttonsOf(box).first(), Qt::LeftButton); });
    QCOMPARE(box->exec(), 0);
    // Queued: the main window hears of it only after the box is done.
    QCOMPARE(mainWindow.completions, before);
    QTRY_COMPARE(mainWindow.completions, before + 1);
}

// No step is queued here. If exec() started its loop for a box that has already ended, nothing
// would stop it.
void TestMessageBox::endedBeforeExecReturnsAtOnce()
{
    auto *box = new peltoOKMessageBox(nullptr);
    peltoMessageBox::closeAll();
    QCOMPARE(box->exec(), -1);
    QVERIFY(!box->isVisible());
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
