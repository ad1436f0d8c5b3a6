// The menu rows and their delegates: the size cache per viewport width, the
// press gates of the user, device and ID-connection lists, the device and
// member texts, the device order and the separators.

#include "peltowidgets/MenuConfig.h"
#include "peltowidgets/MenuDelegate.h"
#include "peltowidgets/MenuDevice.h"
#include "peltowidgets/MenuDeviceDelegate.h"
#include "peltowidgets/MenuIDConnection.h"
#include "peltowidgets/MenuIDConnectionDelegate.h"
#include "peltowidgets/MenuUser.h"
#include "peltowidgets/MenuUserDelegate.h"

#include "ListsTestSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QtTest>

using namespace ListsTest;

namespace {

// A settings row that counts how often it is laid out.
class CountingConfig : public MenuConfig
{
public:
    using MenuConfig::MenuConfig;
    // Counts only real measurements. A size taken from the row's cache does not come through here.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        ++measured;
        return MenuConfig::sizeHint(option, index);
    }
    int measured = 0;
};

const QColor separator(233, 232, 234);

} // namespace

// The users are made once and shared by all tests, while each test builds its own list and rows.
// The lists are local, so they are gone before the destructor frees the users.
class TestMenuRows : public QObject
{
    Q_OBJECT

public:
    ~TestMenuRows() override { qDeleteAll(users); }

private slots:
    void initTestCase();
    void sizesAreCachedPerViewportWidth();
    void invalidatedRowIsMeasuredAgain();
    void userRowPressReachesListOnlyOnHitArea_data();
    void userRowPressReachesListOnlyOnHitArea();
    void pressGateFollowsThePress_data();
    void pressGateFollowsThePress();
    void memberText_data();
    void memberText();
    void deviceTexts_data();
    void deviceTexts();
    void deviceOrderIsStrict_data();
    void deviceOrderIsStrict();
    void lastRowHasNoSeparator_data();
    void lastRowHasNoSeparator();
    void settingsSeparators();
    void idConnectionAwaitingConfirmation();

private:
    QList<PeltoCore::PeltoUser *> users;
};

void TestMenuRows::initTestCase()
{
    QVERIFY(WidgetsTest::installProgramLook());
    mainWindow();
    // Only the first user has an alias. The tests that need a row in the middle of the list use
    // the second one.
    users = {makeUser(QStringLiteral("alice2042"), QStringLiteral("Alice"), 1),
             makeUser(QStringLiteral("bob77x"), QString(), 2), makeUser(QStringLiteral("carol99"), QString(), 3)};
}

void TestMenuRows::sizesAreCachedPerViewportWidth()
{
    QListWidget list;
    list.setItemDelegate(new MenuDelegate(&list));
    QList<CountingConfig *> rows;
    for (const QString &text : {QStringLiteral("Account"), QStringLiteral("Password"), QStringLiteral("Shredder")}) {
        rows.append(new CountingConfig(text, true));
        list.addItem(rows.last());
    }
    list.resize(300, 400);
    grabList(&list);
    for (CountingConfig *row : rows) {
        // Exactly one measurement for each row, although both layout and painting need the size.
        QCOMPARE(row->measured, 1);
        QCOMPARE(row->cachedWidth, list.viewport()->rect().width());
        // The size is also stored in the item's own data, where the view can read it without
        // having the row measured.
        QCOMPARE(row->data(Qt::SizeHintRole).toSize(), row->storedSize());
    }

    // Painting and laying out again at the same width never measures.
    list.viewport()->repaint();
    list.doItemsLayout();
    grabList(&list);
    for (CountingConfig *row : rows)
        QCOMPARE(row->measured, 1);

    // A new width measures every row once more.
    list.resize(420, 400);
    grabList(&list);
    for (CountingConfig *row : rows) {
        QCOMPARE(row->measured, 2);
        QCOMPARE(row->cachedWidth, list.viewport()->rect().width());
    }
}

void TestMenuRows::invalidatedRowIsMeasuredAgain()
{
    QListWidget list;
    list.setItemDelegate(new MenuDelegate(&list));
    auto *first = new CountingConfig(QStringLiteral("Notifications"), true);
    auto *second = new CountingConfig(QStringLiteral("Privacy"), true);
    list.addItem(first);
    list.addItem(second);
    list.resize(300, 200);
    grabList(&list);
    // 0 never equals the width of a laid-out viewport, so it marks this one row as stale. The
    // second row still matches the width and keeps its single measurement.
    first->cachedWidth = 0;
    list.doItemsLayout();
    QCOMPARE(first->measured, 2);
    QCOMPARE(second->measured, 1);
}

// The place that takes a press changes with the list: avatar and text when a conversation is
// started, the cancel icon alone in the block list. The same point on the text therefore selects
// in one list and does nothing in the other.
void TestMenuRows::userRowPressReachesListOnlyOnHitArea_data()
{
    QTest::addColumn<bool>("blockList");
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("selects");
    QTest::newRow("new conversation: avatar") << false << "avatar" << true;
    QTest::newRow("new conversation: text") << false << "text" << true;
    QTest::newRow("new conversation: right of the text") << false << "right" << false;
    QTest::newRow("block list: text") << true << "text" << false;
    QTest::newRow("block list: avatar") << true << "avatar" << false;
    QTest::newRow("block list: cancel icon") << true << "cancel" << true;
}

void TestMenuRows::userRowPressReachesListOnlyOnHitArea()
{
    QFETCH(bool, blockList);
    QFETCH(QString, where);
    QFETCH(bool, selects);
    QListWidget list;
    list.setItemDelegate(new MenuUserDelegate(&list));
    for (PeltoCore::PeltoUser *user : users)
        list.addItem(new MenuUser(user, blockList, !blockList));
    list.resize(360, 300);
    grabList(&list);
    // Connected before the click, because a press outside the hit area must lead neither to a
    // selection nor to a click signal.
    QSignalSpy clicked(&list, &QListWidget::itemClicked);

    // The second row is used because a view that gets the focus can make its first row current by
    // itself, which would look like a hit.
    auto *row = static_cast<MenuUser *>(list.item(1));
    const QRect item = list.visualItemRect(row);
    QPoint at;
    if (where == QLatin1String("avatar"))
        at = item.topLeft() + QPoint(16 + 22 + 17, 30);
    else if (where == QLatin1String("text"))
        at = item.topLeft() + QPoint(16 + 22 + 35 + 13 + 5, 30);
    else if (where == QLatin1String("right"))
        at = item.topLeft() + QPoint(row->hitRect.right() + 10, 30);
    else
        at = item.topLeft() + row->hitRect.center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(list.currentRow() == 1, selects);
    QCOMPARE(clicked.count(), selects ? 1 : 0);
}

// A move or a release is let through only when a press in the hit area went before it. Without
// that the list would get the end of a click whose beginning it never saw.
void TestMenuRows::pressGateFollowsThePress_data()
{
    QTest::addColumn<bool>("pressFirst");
    QTest::addColumn<int>("eventType");
    QTest::addColumn<bool>("swallowed");
    QTest::newRow("move after a press in the hit area") << true << int(QEvent::MouseMove) << false;
    QTest::newRow("release after a press in the hit area") << true << int(QEvent::MouseButtonRelease) << false;
    QTest::newRow("move without a press") << false << int(QEvent::MouseMove) << true;
    QTest::newRow("release without a press") << false << int(QEvent::MouseButtonRelease) << true;
}

void TestMenuRows::pressGateFollowsThePress()
{
    QFETCH(bool, pressFirst);
    QFETCH(int, eventType);
    QFETCH(bool, swallowed);
    QListWidget list;
    auto *delegate = new MenuIDConnectionDelegate(&list);
    list.setItemDelegate(delegate);
    auto *row = new MenuIDConnection(nullptr, QStringLiteral("+1 202 555 0143"), true);
    list.addItem(row);
    list.resize(300, 200);
    grabList(&list);
    // cancelRect counts from the row's corner and is filled when the row is laid out, so it can be
    // used only after grabList().
    const QPoint inside = list.visualItemRect(row).topLeft() + row->cancelRect.center();
    if (pressFirst) {
        QMouseEvent press(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The filter is called directly, so its answer can be checked: false lets the event go on
        // to the list, true stops it there. A press that is let through also has to be remembered
        // in pressedRow.
        QVERIFY(!delegate->eventFilter(list.viewport(), &press));
        QCOMPARE(delegate->pressedRow, row);
    }
    // Both kinds of event lie at the same point inside the hit area, so only the earlier press can
    // make the difference. The last button argument is the state after the event: still held
    // during a move, nothing held after a release.
    QMouseEvent event(QEvent::Type(eventType), inside, Qt::LeftButton,
                      eventType == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCOMPARE(delegate->eventFilter(list.viewport(), &event), swallowed);
}

// With an alias the id follows in parentheses. The support user is the exception and shows its
// alias alone, and its id is compared without regard to case.
void TestMenuRows::memberText_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("text");
    QTest::newRow("no alias") << "bob77x" << "" << "bob77x";
    QTest::newRow("alias") << "bob77x" << "Bob" << "Bob (bob77x)";
    QTest::newRow("support user") << "pelto" << "Pelto Support" << "Pelto Support";
    QTest::newRow("support user in capitals") << "PELTO" << "Pelto Support" << "Pelto Support";
}

void TestMenuRows::memberText()
{
    QFETCH(QString, id);
    QFETCH(QString, alias);
    QFETCH(QString, text);
    // This user is not kept in `users`, so the scoped pointer frees it, also when the comparison
    // fails.
    QScopedPointer<PeltoCore::PeltoUser> user(makeUser(id, alias));
    QCOMPARE(MenuUser::memberText(user.data()), text);
}

void TestMenuRows::deviceTexts_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("thisDevice");
    QTest::addColumn<qint32>("lastLogin");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("login");
    // The two sides of the limit: a detail of 63 characters is shown in full, one of 64 is left
    // out as a whole and replaced by "...".
    const QString long64(64, QLatin1Char('d'));
    const QString long63(63, QLatin1Char('d'));
    // The suite runs with LANG=en_US.UTF-8 and TZ=UTC: 1700000000 is
    // 14 November 2023, 22:13:20, written out in full with its weekday.
    const qint32 past = 1700000000;
    const QString when = QStringLiteral("Last Login: Tue Nov 14 22:13:20 2023");
    // A login of today is written out the same way, not as "Today, ...".
    const QDate date = QDate::currentDate();
    // Half a minute after midnight UTC, which gives the fixed time 00:00:30 in the expected text
    // whenever the test runs.
    const qint32 today = qint32(QDateTime(date, QTime(0, 0, 30), Qt::UTC).toSecsSinceEpoch());
    // The C locale gives the English short names of day and month, as in the fixed text above, and
    // "d" writes the day without a leading zero.
    const QString todayText = QStringLiteral("Last Login: ") + QLocale::c().toString(date, QStringLiteral("ddd MMM d"))
                              + QStringLiteral(" 00:00:30 ") + QString::number(date.year());
    // Has the same login time as the next row, so only the flag for this device can turn the time
    // into "This install".
    QTest::newRow("this install") << "Linux" << true << past << "Desk (Linux)" << "This install";
    QTest::newRow("other device") << "Linux" << false << past << "Desk (Linux)" << when;
    QTest::newRow("other device today") << "Linux" << false << today << "Desk (Linux)" << todayText;
    QTest::newRow("64 characters") << long64 << false << past << "Desk..." << when;
    QTest::newRow("63 characters") << long63 << false << past << QStringLiteral("Desk (") + long63 + QStringLiteral(")")
                                   << when;
}

void TestMenuRows::deviceTexts()
{
    QFETCH(QString, detail);
    QFETCH(bool, thisDevice);
    QFETCH(qint32, lastLogin);
    QFETCH(QString, text);
    QFETCH(QString, login);
    QListWidget list;
    list.setItemDelegate(new MenuDeviceDelegate(&list));
    auto *row = new MenuDevice(nullptr, QStringLiteral("Desk"), detail, lastLogin, QStringLiteral("app"), thisDevice);
    list.addItem(row);
    // Wide enough for the detail of 63 characters, so that the hit area ends inside the viewport
    // as checked below.
    list.resize(2000, 200);
    grabList(&list);
    QCOMPARE(row->text(), text);
    QCOMPARE(row->loginText(), login);
    // The layout is what gets painted, and it is filled when the row is measured. It has to agree
    // with loginText().
    QCOMPARE(row->loginLayout.text(), login);
    QVERIFY(row->hitRect.right() < list.viewport()->width());
}

// Three rules in turn: this install first, then the later login, then the app ID. In the first row
// d0 leads with the oldest login, 100, and only behind it do 300 and 200 count. An index of -1
// means that no row is this install.
void TestMenuRows::deviceOrderIsStrict_data()
{
    QTest::addColumn<QList<int>>("logins");
    QTest::addColumn<int>("thisIndex");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("newest first, this install ahead")
        << QList<int>{100, 300, 200} << 0 << QStringList{"d0", "d1", "d2"};
    QTest::newRow("equal logins by app ID") << QList<int>{200, 200, 200} << -1 << QStringList{"d0", "d1", "d2"};
    QTest::newRow("this install with an equal login")
        << QList<int>{200, 200, 200} << 2 << QStringList{"d2", "d0", "d1"};
    QTest::newRow("this install older than another") << QList<int>{500, 100} << 1 << QStringList{"d1", "d0"};
}

void TestMenuRows::deviceOrderIsStrict()
{
    QFETCH(QList<int>, logins);
    QFETCH(int, thisIndex);
    QFETCH(QStringList, order);
    QListWidget list;
    list.setItemDelegate(new MenuDeviceDelegate(&list));
    // Added from the last to the first, so equal logins cannot come out as d0, d1, d2 just by
    // keeping the order of adding.
    for (int i = logins.size() - 1; i >= 0; --i) {
        const QString name = QStringLiteral("d%1").arg(i);
        // The detail of 64 characters is there to be cut, so each row's text is its name and
        // "...". The chopped(3) below takes the dots off again.
        list.addItem(new MenuDevice(nullptr, name, QString(64, QLatin1Char('x')), logins.at(i), name, i == thisIndex));
    }
    // Checked on every row before sorting, since a sort needs an order in which no row comes
    // before itself.
    for (int i = 0; i < list.count(); ++i)
        QVERIFY2(!(*list.item(i) < *list.item(i)), "a row sorts before itself");
    // Descending, so the row that has to stand first must be the greatest by operator<. An
    // ascending sort would put this install last.
    list.sortItems(Qt::DescendingOrder);
    QStringList got;
    for (int i = 0; i < list.count(); ++i)
        got << list.item(i)->text().chopped(3);
    QCOMPARE(got, order);
}

void TestMenuRows::lastRowHasNoSeparator_data()
{
    QTest::addColumn<bool>("devices");
    QTest::newRow("device list") << true;
    QTest::newRow("block list") << false;
}

void TestMenuRows::lastRowHasNoSeparator()
{
    QFETCH(bool, devices);
    QListWidget list;
    // A plain white ground without a frame, so that a pixel in the separator colour can come only
    // from the painted line.
    list.setStyleSheet(QStringLiteral("QListWidget { background: white; border: none; }"));
    if (devices) {
        list.setItemDelegate(new MenuDeviceDelegate(&list));
        for (int i = 0; i < 3; ++i)
            list.addItem(new MenuDevice(nullptr, QStringLiteral("Device %1").arg(i), QStringLiteral("Linux"),
                                        1700000000 + i, QString::number(i), false));
    } else {
        list.setItemDelegate(new MenuUserDelegate(&list));
        for (PeltoCore::PeltoUser *user : users)
            list.addItem(new MenuUser(user, true, false));
    }
    list.resize(320, 400);
    const QImage image = grabViewport(&list);
    for (int i = 0; i < list.count(); ++i) {
        const QRect r = list.visualItemRect(list.item(i));
        // The separator is the lowest pixel line of a row, so it is looked for at the bottom of
        // the row's rectangle.
        const QColor below = viewportPixel(image, 100, r.bottom());
        if (i < list.count() - 1)
            QCOMPARE(below, separator);
        else
            QVERIFY2(below != separator, qPrintable(QStringLiteral("separator under the last row")));
    }
}

void TestMenuRows::settingsSeparators()
{
    QListWidget list;
    // Grey and not white, so the white pixel expected under the current row has to be painted by
    // the row and cannot be the ground showing through. The grey also differs from the separator
    // colour.
    list.setStyleSheet(QStringLiteral("QListWidget { background: #f0f0f0; border: none; }"));
    list.setItemDelegate(new MenuDelegate(&list));
    auto *header = new MenuConfig(QStringLiteral("Settings"), true);
    header->kind = 0;
    auto *option = new MenuConfig(QStringLiteral("Account"), true);
    auto *current = new MenuConfig(QStringLiteral("Password"), true);
    // The row is marked here and made the list's current item below. Its own ground then covers
    // the place where an ordinary row has its separator.
    current->setHighlighted(true);
    list.addItem(header);
    list.addItem(option);
    list.addItem(current);
    list.setCurrentItem(current);
    list.resize(320, 300);
    const QImage image = grabViewport(&list);
    const int x = 100;
    QVERIFY(viewportPixel(image, x, list.visualItemRect(header).bottom()) != separator);
    QCOMPARE(viewportPixel(image, x, list.visualItemRect(option).bottom()), separator);
    QCOMPARE(viewportPixel(image, x, list.visualItemRect(current).bottom()), QColor(Qt::white));
    // Filled by the layout and painting that grabViewport() brings about. A row that had never
    // been laid out would still have a null rectangle.
    QVERIFY(!option->arrowRect.isNull());
}

// The two rows differ in the last argument, so the second line of text and the greater height can
// come only from the missing confirmation.
void TestMenuRows::idConnectionAwaitingConfirmation()
{
    QListWidget list;
    list.setItemDelegate(new MenuIDConnectionDelegate(&list));
    auto *confirmed = new MenuIDConnection(nullptr, QStringLiteral("ann@example.org"), true);
    auto *pending = new MenuIDConnection(nullptr, QStringLiteral("ann@example.net"), false);
    list.addItem(confirmed);
    list.addItem(pending);
    list.resize(320, 300);
    grabList(&list);
    QCOMPARE(pending->pendingLayout.text(), QStringLiteral("awaiting confirmation"));
    // An empty layout, not just an unpainted one, so a confirmed row keeps no room for the second
    // line.
    QVERIFY(confirmed->pendingLayout.text().isEmpty());
    QVERIFY(pending->storedSize().height() > confirmed->storedSize().height());
    // The icon is placed from the right: 35 px wide and 5 px off the edge. A row laid out for a
    // width of 318 has it at 318 - 5 - 35 = 278.
    QCOMPARE(pending->cancelRect.left(), pending->cachedWidth - 5 - 35);
}

QTEST_MAIN(TestMenuRows)
#include "tst_menurows.moc"
