// The conversation list bound to a conversation list: newest first with a
// strict order, the time texts around midnight, the member count and group
// line, the current-row bar, the unread circle, hover, re-sorting on new
// activity and conversations without members.

#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"

#include "db/PeltoDatabase.h"
#include "testlib/UsersTestEnvironment.h"

#include "ListsTestSupport.h"

#include <QHoverEvent>
#include <QPainter>
#include <QtTest>

using namespace ListsTest;

namespace {

// Compared exactly where a flat area is painted, such as the bar or the unread circle. Text has
// blended edges and goes through hasOrange instead.
const QColor orange(0xf3, 0x92, 0x00);

// The texts end in Z, which makes them UTC. Without it Qt would read local time and the result
// would depend on the machine.
qint64 utc(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate).toSecsSinceEpoch();
}

// Accepts a range around the orange, since glyph edges blend with the background. Pure orange,
// 243/146/0, passes; half orange on white is about 249/200/127 and fails on green and blue.
// QRect's bottom() and right() are the last pixels inside, hence the <= in both loops.
bool hasOrange(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = viewportPixel(image, x, y);
            if (c.red() > 200 && c.green() > 100 && c.green() < 180 && c.blue() < 90)
                return true;
        }
    }
    return false;
}

} // namespace

// For each test, and each data row, init() makes a new list and delegate, add() fills the cache,
// and attachList() turns cached conversations into rows. Tests then change a conversation, emit
// the cache's signal by hand and look at the rows. The users are shared by the whole run, so tests
// must not change them.
class TestConvoList : public QObject
{
    Q_OBJECT

public:
    ~TestConvoList() override { qDeleteAll(users); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void order_data();
    void order();
    void timeTexts_data();
    void timeTexts();
    void memberCountAndGroupLine();
    void currentRowBar();
    void unreadCircleNeedsWidth_data();
    void unreadCircleNeedsWidth();
    void hoveredNameIsOrange();
    void hoverAfterDetachTouchesNoOldRow();
    void newActivityLiftsRowAndCurrentStays_data();
    void newActivityLiftsRowAndCurrentStays();
    void noRowWithoutMembers();
    void rowWithoutAnyUserShowsEmptyTitle();
    void moreUnreadNotifies();
    void draftIsKeptAndDestructTimeStored();

private:
    // Takes the first memberCount users, so at most three. The conversation is recorded in convos,
    // which cleanup() uses to delete it, as well as placed in the cache. No signal is emitted
    // here; a test that has already attached the list emits one itself.
    PeltoCore::PeltoConvo *add(int id, qint32 time, int memberCount = 1, int unread = 0,
                               const QString &tag = QString())
    {
        QList<PeltoCore::PeltoUser *> members;
        for (int i = 0; i < memberCount; ++i)
            members << users.at(i);
        PeltoCore::PeltoConvo *convo = makeConvo(id, time, members, unread, tag);
        convos.append(convo);
        putItem(cache, convo->vGroupID, convo, false);
        return convo;
    }
    // Ids in display order. The cast relies on the list holding nothing but the ConvoMember rows
    // that the delegate made.
    QStringList rowIds() const
    {
        QStringList ids;
        for (int i = 0; i < widget->count(); ++i)
            ids << QString::number(static_cast<ConvoMember *>(widget->item(i))->convoId);
        return ids;
    }

    // Holds plain pointers to the conversations in convos, so it has to be emptied before those
    // are deleted.
    PeltoNotifyList cache;
    QList<PeltoCore::PeltoUser *> users;
    QList<PeltoCore::PeltoConvo *> convos;
    QListWidget *widget = nullptr;
    ConvoDelegate *delegate = nullptr;
};

// The clock is fixed before any row can form a time text. Only the first user has a display name,
// which the title check for "Alice" uses.
void TestConvoList::initTestCase()
{
    QVERIFY(WidgetsTest::installProgramLook());
    useFixedClock();
    mainWindow();
    users = {makeUser(QStringLiteral("alice2042"), QStringLiteral("Alice"), 1),
             makeUser(QStringLiteral("bob77x"), QString(), 2), makeUser(QStringLiteral("carol99"), QString(), 3)};
}

// Without frame and scroll bar the viewport is as wide as the widget, which the test at 139 and
// 140 px depends on. The white background gives the pixel checks a known colour to differ from.
void TestConvoList::init()
{
    widget = new QListWidget;
    widget->setFrameShape(QFrame::NoFrame);
    widget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    widget->setStyleSheet(QStringLiteral("QListWidget { background: white; }"));
    widget->resize(300, 400);
    delegate = new ConvoDelegate(widget);
}

// The order matters: detaching removes the rows while their conversations still exist, then the
// list widget goes, then the cache is emptied under its semaphore, and only then are the
// conversations deleted. Deleting them earlier would leave rows or cache with dangling pointers.
void TestConvoList::cleanup()
{
    delegate->detachList();
    delete widget;
    cache.semaphore.acquire();
    cache.items.clear();
    cache.semaphore.release();
    qDeleteAll(convos);
    convos.clear();
}

// Ids follow the position in times, starting at 1. In "mixed" id 2 leads with 700, and ids 1 and 3
// tie at 500, so the higher id, 3, comes next.
void TestConvoList::order_data()
{
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("newest first") << QList<int>{100, 300, 200} << QStringList{"2", "3", "1"};
    QTest::newRow("equal times by higher id") << QList<int>{500, 500, 500} << QStringList{"3", "2", "1"};
    QTest::newRow("mixed") << QList<int>{500, 700, 500} << QStringList{"2", "3", "1"};
}

void TestConvoList::order()
{
    QFETCH(QList<int>, times);
    QFETCH(QStringList, expected);
    for (int i = 0; i < times.size(); ++i)
        add(i + 1, times.at(i));
    delegate->attachList(&cache);
    QCOMPARE(rowIds(), expected);
    // An item must not be less than itself. A comparison using <= would pass the order check above
    // yet break the strict ordering that sorting requires.
    for (int i = 0; i < widget->count(); ++i)
        QVERIFY(!(*widget->item(i) < *widget->item(i)));
}

// The calendar day decides, not the time passed: 23:59:50 is just 40 seconds before 00:00:30 and
// is "Yesterday", while 13:05 is almost eleven hours before 23:59:59 and is still "Today". The
// expected hours equal the UTC input, so they hold only if the row formats in UTC.
void TestConvoList::timeTexts_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("just after midnight, same day") << "2024-03-10T00:00:30Z" << "2024-03-10T00:00:10Z"
                                                   << "Today, 12:00 am";
    QTest::newRow("just before midnight, day before") << "2024-03-10T00:00:30Z" << "2024-03-09T23:59:50Z"
                                                      << "Yesterday, 11:59 pm";
    QTest::newRow("two days back") << "2024-03-10T00:00:30Z" << "2024-03-08T23:59:00Z" << "3/8/24 11:59 pm";
    QTest::newRow("last second of the day") << "2024-03-10T23:59:59Z" << "2024-03-10T13:05:00Z"
                                            << "Today, 1:05 pm";
}

void TestConvoList::timeTexts()
{
    QFETCH(QString, now);
    QFETCH(QString, time);
    QFETCH(QString, text);
    const qint64 saved = fixedNow();
    // fixedNow() returns a reference to the clock that other tests share. The row forms its text
    // while being built, so the old value goes back straight after that and before QCOMPARE, which
    // returns from the function on failure and would leave the clock changed.
    fixedNow() = utc(now);
    PeltoCore::PeltoConvo *convo = add(1, qint32(utc(time)));
    ConvoMember row(convo);
    fixedNow() = saved;
    QCOMPARE(row.timeText, text);
}

// The count shows the members beyond the first: three give "+ 2", two give "+ 1", one gives no
// text. The group line depends on the tag and not on the number of members, so the untagged pair
// has height 0. Falling times keep the rows in the order they were added.
void TestConvoList::memberCountAndGroupLine()
{
    add(1, 300, 3, 0, QStringLiteral("Ski trip"));
    add(2, 200, 1);
    add(3, 100, 2, 0, QString());
    delegate->attachList(&cache);
    grabList(widget);
    auto *group = static_cast<ConvoMember *>(widget->item(0));
    auto *single = static_cast<ConvoMember *>(widget->item(1));
    auto *untagged = static_cast<ConvoMember *>(widget->item(2));
    QCOMPARE(group->countLayout.text(), QStringLiteral("+ 2"));
    QVERIFY(group->groupHeight > 0);
    QCOMPARE(group->groupLayout.text(), QStringLiteral("Ski trip"));
    QVERIFY(single->countLayout.text().isEmpty());
    QCOMPARE(single->groupHeight, 0);
    QCOMPARE(untagged->groupHeight, 0);
    QCOMPARE(untagged->countLayout.text(), QStringLiteral("+ 1"));
    QCOMPARE(group->storedSize(), QSize(225, 60));
    QCOMPARE(group->title, QStringLiteral("Alice"));
}

// The bar covers x = 2 but ends before x = 6, and needs both the current row and a visible
// selection: switching the selection off removes it though row 1 stays current.
void TestConvoList::currentRowBar()
{
    add(1, 300);
    add(2, 200);
    delegate->attachList(&cache);
    widget->setCurrentRow(1);
    delegate->setSelectionVisible(true);
    QImage image = grabViewport(widget);
    const int currentY = widget->visualItemRect(widget->item(1)).center().y();
    const int otherY = widget->visualItemRect(widget->item(0)).center().y();
    QCOMPARE(viewportPixel(image, 2, currentY), orange);
    QVERIFY(viewportPixel(image, 2, otherY) != orange);
    QVERIFY(viewportPixel(image, 6, currentY) != orange);

    delegate->setSelectionVisible(false);
    image = grabViewport(widget);
    QVERIFY(viewportPixel(image, 2, currentY) != orange);
}

void TestConvoList::unreadCircleNeedsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("circle");
    QTest::newRow("139 px") << 139 << false;
    QTest::newRow("140 px") << 140 << true;
}

void TestConvoList::unreadCircleNeedsWidth()
{
    QFETCH(int, width);
    QFETCH(bool, circle);
    add(1, 300, 1, 4);
    delegate->attachList(&cache);
    widget->resize(width, 200);
    grabViewport(widget);
    // Confirms that nothing took width from the viewport; otherwise the one-pixel threshold would
    // be tested at the wrong size.
    QCOMPARE(widget->viewport()->width(), width);
    // The row painted into a picture of the list's width, as the delegate
    // paints it there.
    QStyleOptionViewItem option;
    option.initFrom(widget->viewport());
    option.rect = QRect(0, 0, width, 60);
    const QModelIndex index = widget->model()->index(0, 0);
    // Called before painting, as a view does. The check after it makes sure that the row's layout
    // belongs to the width about to be painted.
    delegate->sizeHint(option, index);
    QCOMPARE(static_cast<ConvoMember *>(widget->item(0))->cachedWidth, width);
    QImage image(width, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate->paint(&painter, option, index);
    painter.end();
    // Left of the white count, inside the circle.
    QCOMPARE(image.pixelColor(width - 1 - 25 + 3, 10 + 9) == orange, circle);
}

void TestConvoList::hoveredNameIsOrange()
{
    add(1, 300);
    add(2, 200);
    delegate->attachList(&cache);
    const QImage plain = grabViewport(widget);
    const QRect r = widget->visualItemRect(widget->item(1));
    // Just the strip with the name is searched, so orange in another part of the row cannot make
    // the test pass.
    const QRect title(r.x() + 62, r.y() + 10, 120, 22);
    QVERIFY(!hasOrange(plain, title));
    // visualItemRect() works in viewport coordinates, but the hover event is sent to the list
    // widget, so the point is mapped first.
    const QPoint inRow = widget->viewport()->mapTo(widget, r.center());
    QHoverEvent enter(QEvent::HoverEnter, inRow, QPoint(-1, -1));
    QApplication::sendEvent(widget, &enter);
    QCOMPARE(delegate->hoveredRow, widget->item(1));
    // The flag lasts until the next paint, which draws the name orange.
    const QImage hovered = widget->viewport()->grab().toImage();
    QVERIFY(hasOrange(hovered, title));
    QVERIFY(!static_cast<ConvoMember *>(widget->item(1))->hovered);
}

// A logout detaches the list with the pointer on it: the rows go, and the
// next hover move over the rows of the next binding must not reach them.
void TestConvoList::hoverAfterDetachTouchesNoOldRow()
{
    add(1, 300);
    add(2, 200);
    delegate->attachList(&cache);
    QPoint inRow = widget->viewport()->mapTo(widget, widget->visualItemRect(widget->item(1)).center());
    QHoverEvent enter(QEvent::HoverEnter, inRow, QPoint(-1, -1));
    QApplication::sendEvent(widget, &enter);
    QVERIFY(delegate->hoveredRow);
    // Set by hand so that detachList() has two row pointers to clear, and both are checked below.
    delegate->openRow = delegate->hoveredRow;

    delegate->detachList();
    QCOMPARE(widget->count(), 0);
    QVERIFY(!delegate->hoveredRow);
    QVERIFY(!delegate->openRow);

    delegate->attachList(&cache);
    // Computed again, since the rows are new objects after the second attach. The move goes to row
    // 0, so a stale hoveredRow would not match.
    inRow = widget->viewport()->mapTo(widget, widget->visualItemRect(widget->item(0)).center());
    QHoverEvent move(QEvent::HoverMove, inRow, inRow + QPoint(0, 1));
    QApplication::sendEvent(widget, &move);
    QCOMPARE(delegate->hoveredRow, widget->item(0));
}

void TestConvoList::newActivityLiftsRowAndCurrentStays_data()
{
    QTest::addColumn<int>("currentId");
    QTest::newRow("another row is current") << 2;
    QTest::newRow("the lifted row is current") << 1;
}

// Id 1 rises from time 100 to 400 and goes to the top. The current row is compared by item and not
// by number: with id 2 current, its number changes from 1 to 2 and it must still be current. A
// move that takes the item out and puts it back can lose this, above all when the lifted row is
// the current one.
void TestConvoList::newActivityLiftsRowAndCurrentStays()
{
    QFETCH(int, currentId);
    PeltoCore::PeltoConvo *oldest = add(1, 100);
    add(2, 200);
    add(3, 300);
    delegate->attachList(&cache);
    QCOMPARE(rowIds(), QStringList({"3", "2", "1"}));
    // Works because ids 1 to 3 were added in order, so id n sits at index n - 1.
    QListWidgetItem *current = delegate->rowMap.value(convos.at(currentId - 1));
    widget->setCurrentItem(current);
    // The new time takes effect through the signal: the list is re-sorted when changedItem reports
    // the conversation.
    oldest->lastTimestamp = 400;
    emit cache.changedItem(oldest);
    QTRY_COMPARE(rowIds(), QStringList({"1", "3", "2"}));
    QCOMPARE(widget->currentItem(), current);
}

void TestConvoList::noRowWithoutMembers()
{
    PeltoCore::PeltoConvo *empty = add(1, 300, 0);
    add(2, 200);
    delegate->attachList(&cache);
    QCOMPARE(rowIds(), QStringList({"2"}));
    emit cache.changedItem(empty);
    // Gives queued work a chance to run. Polling would succeed at once here, because the expected
    // rows are already in place, and would miss a row that appears late.
    QCoreApplication::processEvents();
    QCOMPARE(rowIds(), QStringList({"2"}));
}

// Unlike attaching or a change, addedItem makes a row even for a conversation without members. The
// list is attached while the cache is empty so that the row can come from the signal alone. It
// must then cope with a null lastUser when painted.
void TestConvoList::rowWithoutAnyUserShowsEmptyTitle()
{
    delegate->attachList(&cache);
    PeltoCore::PeltoConvo *bare = add(1, 300, 0);
    emit cache.addedItem(bare);
    QTRY_COMPARE(widget->count(), 1);
    auto *row = static_cast<ConvoMember *>(widget->item(0));
    QVERIFY(row->title.isEmpty());
    QVERIFY(!row->lastUser);
    const QImage image = grabViewport(widget);
    // The plain grey circle stands where the avatar goes.
    QCOMPARE(viewportPixel(image, 15 + 17, 12 + 17), QColor(0x5a, 0x5a, 0x5a));
}

// A rise from 1 to 3 emits both signals; the drop to 0 changes the count but announces no new
// message. The second wait is on unreadChanged, so newMessages is checked after the drop was
// handled.
void TestConvoList::moreUnreadNotifies()
{
    PeltoCore::PeltoConvo *convo = add(1, 300, 1, 1);
    delegate->attachList(&cache);
    QSignalSpy newMessages(mainWindow(), &peltoMain::sigNewMessages);
    QSignalSpy unreadChanged(mainWindow(), &peltoMain::sigUnreadCountChanged);
    convo->unreadMessages = 3;
    emit cache.changedItem(convo);
    QTRY_COMPARE(newMessages.count(), 1);
    QCOMPARE(unreadChanged.count(), 1);
    convo->unreadMessages = 0;
    emit cache.changedItem(convo);
    QTRY_COMPARE(unreadChanged.count(), 2);
    QCOMPARE(newMessages.count(), 1);
}

// Needs a real database and session, opened in this order before a user can be created; the
// session is opened with the key that openFreshDatabase() returned. The conversation starts with
// -1 as its destruct time, and the row takes that over.
void TestConvoList::draftIsKeptAndDestructTimeStored()
{
    using namespace UsersTest;
    setUpDataDirectory(QStringLiteral("convolist-draft"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    QCOMPARE(openCoreSession(QStringLiteral("owner22"), QStringLiteral("a password"), key), 1);
    int status = 0;
    PeltoCore::PeltoUser *erin = PeltoCore::PeltoUser::createWithUserName(QStringLiteral("erin555"), &status);
    QVERIFY(erin);
    PeltoCore::PeltoConvo *convo =
        PeltoCore::PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-draft"), QString(), {erin}, -1);
    {
        // Lives in its own block, so the row is gone before the session and database it works with
        // are closed.
        ConvoMember row(convo);
        QCOMPARE(row.draftDestructTime, -1);
        row.saveDraft(QStringLiteral("see you at 8"), 300);
        QCOMPARE(row.draftText, QStringLiteral("see you at 8"));
        QCOMPARE(row.draftDestructTime, 300);
    }
    // Reads the table directly, which shows that saveDraft() stored the 300 and did not just keep
    // it in the row.
    QSqlQuery query = execQuery(QStringLiteral("SELECT destructTime FROM Pelto_Convo WHERE _id = ?"), {convo->id});
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 300);
    // Releases the statement before the database is closed, as an active query would still be
    // using the connection.
    query.finish();
    PeltoCore::PeltoConvo::detachFromSession();
    closeDatabase();
    closeCoreSession();
}

QTEST_MAIN(TestConvoList)
#include "tst_convolist.moc"
