/*
 * Exercises the row of recipient chips and the focus behaviour of the message entry. The chip
 * tests each build a fresh Area, whose manager lays chips out in four columns, accepts ten members
 * and keeps the input line in the cell after the last chip. Keys, clicks and direct calls go in;
 * the chip list, grid positions, focus and spied signals are then compared. Removed chips leave
 * the manager's list at once, but their widgets may live until deferred deletes run, so tests that
 * count widgets call flushDeletes first. The last three tests do without Area and drive
 * PeltoMessageEntryWidget in windows of their own.
 */
#include "peltowidgets/PeltoConvoGroupMgr.h"
#include "peltowidgets/PeltoConvoGroupWidget.h"
#include "peltowidgets/PeltoMessageEntryWidget.h"
#include "peltowidgets/PeltoStyle.h"

#include "WidgetsTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

struct Area {
    // Must stay declared before manager: members are built in declaration order, and the manager's
    // constructor takes this widget's address.
    QWidget widget;
    PeltoConvoGroupMgr *manager;
    Area()
        : manager(new PeltoConvoGroupMgr(&widget, 10, 4))
    {
        // Four cells of 84 px need 336 px, so a full row fits into the 400 px.
        widget.resize(400, 200);
        widget.show();
    }
    // Ids count from 0, so after add(5) the last member is friend4. A second call on the same Area
    // would repeat the ids of the first.
    void add(int n)
    {
        for (int i = 0; i < n; ++i)
            manager->addMember(QStringLiteral("Friend %1").arg(i), QStringLiteral("friend%1").arg(i));
    }
    QList<QLineEdit *> lines() const
    {
        QList<QLineEdit *> alive;
        for (QLineEdit *line : widget.findChildren<QLineEdit *>(QStringLiteral("convoToGrp")))
            if (line->isVisibleTo(&widget) || line == manager->inputLine())
                alive << line;
        return alive;
    }
};

// Objects released with deleteLater go away when the event loop handles their DeferredDelete
// event. No loop runs between two lines of a test, so the events are sent here by hand, with
// nullptr standing for all receivers.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sends the release without a press. The line edit changes its text on presses, so what follows is
// the manager's reaction alone.
void releaseKey(Area &area, Qt::Key key)
{
    QTest::keyRelease(area.manager->inputLine(), key);
}

} // namespace

class TestChips : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inputLineFollowsChips_data();
    void inputLineFollowsChips();
    void limitOfMembers();
    void limitHoldsAfterRemoval();
    void backspaceRemovesWhenArmed();
    void backspaceArmsAfterTyping();
    void escapeClearsAndSignals();
    void clickOnRemoveIcon();
    void inputSignals();
    void signalsBlocked();
    void chipLook();
    void composeFocusShowHideEnable();
    void composeFocusActivation();
    void composeFocusMinimised();
};

// A failure in initTestCase makes Qt Test skip the test functions, so nothing is measured without
// the program's style.
void TestChips::initTestCase()
{
    QVERIFY(WidgetsTest::installProgramLook());
}

// The line fills its row from its column to the end, so the width is (4 - column) * 84. Three
// chips leave one cell, 84 px; the fourth chip pushes the line to row 1, column 0, with 336 px
// again. The placeholder is expected just where the line has a whole row.
void TestChips::inputLineFollowsChips_data()
{
    QTest::addColumn<int>("chips");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("placeholder");

    QTest::newRow("none") << 0 << 0 << 0 << 4 * 84 << true;
    QTest::newRow("one") << 1 << 0 << 1 << 3 * 84 << false;
    QTest::newRow("three") << 3 << 0 << 3 << 84 << false;
    QTest::newRow("four wraps") << 4 << 1 << 0 << 4 * 84 << true;
    QTest::newRow("five") << 5 << 1 << 1 << 3 * 84 << false;
}

void TestChips::inputLineFollowsChips()
{
    QFETCH(int, chips);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, width);
    QFETCH(bool, placeholder);

    Area area;
    area.add(chips);
    QLineEdit *line = area.manager->inputLine();
    QVERIFY(line);
    QCOMPARE(line->objectName(), QStringLiteral("convoToGrp"));
    // Starting values that no data row expects, so the comparisons fail if getItemPosition finds
    // no item and leaves them as they are.
    int r = -1, c = -1, rowSpan = 0, columnSpan = 0;
    area.manager->getItemPosition(area.manager->indexOf(line), &r, &c, &rowSpan, &columnSpan);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(columnSpan, 4 - column);
    QCOMPARE(line->size(), QSize(width, 34));
    QCOMPARE(line->placeholderText().isEmpty(), !placeholder);
    if (placeholder)
        QCOMPARE(line->placeholderText(), QStringLiteral("Search by Pelto ID, email, or phone"));
    QCOMPARE(area.manager->memberCount(), chips);
    // Polls, because focus can arrive only once the window system has made the window active.
    QTRY_COMPARE(QApplication::focusWidget(), line);
}

// The eleventh member is refused with false and leaves no trace: the chip count stays at 10 and
// its id is unknown to contains().
void TestChips::limitOfMembers()
{
    Area area;
    area.add(10);
    QCOMPARE(area.manager->chips().size(), 10);
    QVERIFY(!area.manager->addMember(QStringLiteral("Eleven"), QStringLiteral("eleven")));
    QCOMPARE(area.manager->chips().size(), 10);
    QVERIFY(area.manager->contains(QStringLiteral("friend9")));
    QVERIFY(!area.manager->contains(QStringLiteral("eleven")));
}

// The limit counts present members, not additions ever made: 10, then 9 after a removal, then one
// more fits and the next is refused. Removing a null chip returns false.
void TestChips::limitHoldsAfterRemoval()
{
    Area area;
    area.add(10);
    QVERIFY(area.manager->removeMember(area.manager->chips().at(4)));
    QCOMPARE(area.manager->memberCount(), 9);
    QVERIFY(area.manager->addMember(QStringLiteral("New"), QStringLiteral("new")));
    QVERIFY(!area.manager->addMember(QStringLiteral("Too many"), QStringLiteral("toomany")));
    QCOMPARE(area.manager->chips().size(), 10);
    QVERIFY(!area.manager->removeMember(nullptr));
}

// With an empty line Backspace works at once, without typing first, and takes chips from the end:
// friend4, then friend3. One removal signal belongs to each.
void TestChips::backspaceRemovesWhenArmed()
{
    Area area;
    area.add(5);
    QSignalSpy removed(area.manager, &PeltoConvoGroupMgr::signalMemberRemoved);
    QTRY_COMPARE(QApplication::focusWidget(), area.manager->inputLine());
    releaseKey(area, Qt::Key_Backspace);
    QCOMPARE(area.manager->chips().size(), 4);
    QVERIFY(!area.manager->contains(QStringLiteral("friend4")));
    QCOMPARE(removed.count(), 1);
    // Still armed: each further Backspace on the empty line takes the next chip.
    QVERIFY(area.manager->isBackspaceArmed());
    QTRY_COMPARE(QApplication::focusWidget(), area.manager->inputLine());
    releaseKey(area, Qt::Key_Backspace);
    QCOMPARE(area.manager->chips().size(), 3);
    QVERIFY(!area.manager->contains(QStringLiteral("friend3")));
    QCOMPARE(removed.count(), 2);
    // Needed before counting child widgets; without it the two removed chips could still be found
    // next to the three that remain.
    flushDeletes();
    QCOMPARE(area.widget.findChildren<PeltoConvoGroupWidget *>().size(), 3);
}

// Text in the line disarms Backspace. The key click that deletes the last letter only arms it
// again and takes no chip, so a user clearing the text does not lose a recipient; the next release
// removes friend1.
void TestChips::backspaceArmsAfterTyping()
{
    Area area;
    area.add(2);
    QTRY_COMPARE(QApplication::focusWidget(), area.manager->inputLine());
    QTest::keyClicks(area.manager->inputLine(), QStringLiteral("ab"));
    QVERIFY(!area.manager->isBackspaceArmed());
    QTest::keyClick(area.manager->inputLine(), Qt::Key_Backspace);
    QTest::keyClick(area.manager->inputLine(), Qt::Key_Backspace);
    QVERIFY(area.manager->inputLine()->text().isEmpty());
    QCOMPARE(area.manager->chips().size(), 2);
    QVERIFY(area.manager->isBackspaceArmed());
    releaseKey(area, Qt::Key_Backspace);
    QCOMPARE(area.manager->chips().size(), 1);
    QVERIFY(area.manager->contains(QStringLiteral("friend0")));
}

// Escape is sent with both chips and text present, and one release must clear the two, emit one
// signal and leave Backspace armed.
void TestChips::escapeClearsAndSignals()
{
    Area area;
    area.add(6);
    QSignalSpy escaped(area.manager, &PeltoConvoGroupMgr::signalEscapePressed);
    QTRY_COMPARE(QApplication::focusWidget(), area.manager->inputLine());
    QTest::keyClicks(area.manager->inputLine(), QStringLiteral("zz"));
    releaseKey(area, Qt::Key_Escape);
    QCOMPARE(escaped.count(), 1);
    QVERIFY(area.manager->chips().isEmpty());
    QCOMPARE(area.manager->memberCount(), 0);
    QVERIFY(area.manager->inputLine()->text().isEmpty());
    QVERIFY(area.manager->isBackspaceArmed());
    flushDeletes();
    QVERIFY(area.widget.findChildren<PeltoConvoGroupWidget *>().isEmpty());
}

void TestChips::clickOnRemoveIcon()
{
    Area area;
    area.add(3);
    QSignalSpy removed(area.manager, &PeltoConvoGroupMgr::signalMemberRemoved);
    PeltoConvoGroupWidget *middle = area.manager->chips().at(1);
    // Well left of the remove icon, whose area starts at x = 62 in an 84 px chip, so this click
    // must change nothing.
    QTest::mouseClick(middle, Qt::LeftButton, Qt::NoModifier, QPoint(12, 17));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(area.manager->chips().size(), 3);

    // A QPointer turns null when its object is destroyed, which lets the test check the deletion
    // without touching the freed chip.
    QPointer<PeltoConvoGroupWidget> gone(middle);
    // Reaches beyond the 8 by 8 icon: its centre is at x = 65, so the click lands at 73 while the
    // icon ends at 69. The clickable area is larger than the picture.
    QTest::mouseClick(middle, Qt::LeftButton, Qt::NoModifier, middle->removeArea().center() + QPoint(8, 8));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(area.manager->chips().size(), 2);
    flushDeletes();
    QVERIFY(!gone);
    // The rest close up: the third chip moved into the second cell.
    int r = -1, c = -1, rs = 0, cs = 0;
    area.manager->getItemPosition(area.manager->indexOf(area.manager->chips().at(1)), &r, &c, &rs, &cs);
    QCOMPARE(QPoint(c, r), QPoint(1, 0));
    area.manager->getItemPosition(area.manager->indexOf(area.manager->inputLine()), &r, &c, &rs, &cs);
    QCOMPARE(QPoint(c, r), QPoint(2, 0));
}

// Every typed letter gives one signal carrying the whole text so far, so the last of the two holds
// "an". Return adds no text signal.
void TestChips::inputSignals()
{
    Area area;
    QSignalSpy texts(area.manager, &PeltoConvoGroupMgr::signalTextChanged);
    QSignalSpy returns(area.manager, &PeltoConvoGroupMgr::signalReturnPressed);
    QTest::keyClicks(area.manager->inputLine(), QStringLiteral("an"));
    QTest::keyClick(area.manager->inputLine(), Qt::Key_Return);
    QCOMPARE(texts.count(), 2);
    QCOMPARE(texts.last().first().toString(), QStringLiteral("an"));
    QCOMPARE(returns.count(), 1);
}

// Signals held back while blocked are dropped, not queued: after unblocking, the count is 1 for
// the "y" alone.
void TestChips::signalsBlocked()
{
    Area area;
    area.add(1);
    QSignalSpy texts(area.manager, &PeltoConvoGroupMgr::signalTextChanged);
    QSignalSpy removed(area.manager, &PeltoConvoGroupMgr::signalMemberRemoved);
    area.manager->setSignalsBlocked(true);
    QTest::keyClicks(area.manager->inputLine(), QStringLiteral("x"));
    area.manager->removeLastMember();
    QCOMPARE(texts.count(), 0);
    QCOMPARE(removed.count(), 0);
    area.manager->setSignalsBlocked(false);
    QTest::keyClicks(area.manager->inputLine(), QStringLiteral("y"));
    QCOMPARE(texts.count(), 1);
}

void TestChips::chipLook()
{
    Area area;
    area.add(1);
    PeltoConvoGroupWidget *chip = area.manager->chips().first();
    QCOMPARE(chip->size(), QSize(84, 34));
    QCOMPARE(chip->styleSheet(), PeltoStyle::styleBlock(QStringLiteral("recipient")));
    // The left edge is 84 - 16 - 6 = 62. The pixmap height is in device pixels, so it is divided
    // by the pixel ratio before halving; a logical height of 34 would put the top at 17 - 2 = 15.
    QCOMPARE(chip->removeArea(), QRect(84 - 16 - 6, chip->pixmap(Qt::ReturnByValue).height() /
                                                              chip->pixmap(Qt::ReturnByValue).devicePixelRatio() / 2 - 2, 8, 8));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(chip, &enter);
    QCOMPARE(chip->styleSheet(), PeltoStyle::styleBlock(QStringLiteral("recipient")));
    QCOMPARE(PeltoConvoGroupWidget::removeIcon().size() / PeltoConvoGroupWidget::removeIcon().devicePixelRatio(),
             QSize(8, 8));
}

// Showing or enabling the entry takes the focus, here even from another field, while hiding or
// disabling gives it up. The window must be active first, as focusWidget() reports nothing useful
// otherwise; after that plain checks suffice.
void TestChips::composeFocusShowHideEnable()
{
    QWidget window;
    auto *other = new QLineEdit(&window);
    auto *entry = new PeltoMessageEntryWidget(&window);
    entry->move(0, 40);
    entry->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    entry->show();
    QCOMPARE(QApplication::focusWidget(), entry);
    entry->hide();
    QVERIFY(!entry->hasFocus());
    entry->show();
    entry->setEnabled(false);
    QVERIFY(!entry->hasFocus());
    entry->setEnabled(true);
    QVERIFY(entry->hasFocus());
}

// Focus follows window activation: the entry loses it when another window becomes active and must
// get it back on return, although a second line edit in the window could take it.
void TestChips::composeFocusActivation()
{
    QWidget window;
    auto *entry = new PeltoMessageEntryWidget(&window);
    new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(entry->hasFocus());
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    QVERIFY(!entry->hasFocus());
    QApplication::setActiveWindow(&window);
    QVERIFY(entry->hasFocus());
}

// Here the entry is itself the window. Minimising and restoring pass through the window system, so
// each step is polled.
void TestChips::composeFocusMinimised()
{
    PeltoMessageEntryWidget entry;
    entry.show();
    QVERIFY(QTest::qWaitForWindowActive(&entry));
    QTRY_VERIFY(entry.hasFocus());
    entry.showMinimized();
    QTRY_VERIFY(!entry.hasFocus());
    entry.showNormal();
    QTRY_VERIFY(entry.hasFocus());
}

// The moc file has to be included because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestChips)
#include "tst_chips.moc"
