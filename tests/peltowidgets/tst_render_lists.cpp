// Renders every list of rows in its states to
// <build>/renders/<scale>/lists-<name>.png for a person to look at. Run once
// at scale 1 and once with QT_SCALE_FACTOR=2 (tst_render_lists_2x): the rows'
// pictures come at the screen's density and the row sizes stay the same.

#include "contacts/Contact.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MenuConfig.h"
#include "peltowidgets/MenuDelegate.h"
#include "peltowidgets/MenuDevice.h"
#include "peltowidgets/MenuDeviceDelegate.h"
#include "peltowidgets/MenuIDConnection.h"
#include "peltowidgets/MenuIDConnectionDelegate.h"
#include "peltowidgets/MenuUser.h"
#include "peltowidgets/MenuUserDelegate.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/UserMember.h"

#include "ListsTestSupport.h"

#include <QHoverEvent>
#include <QPainter>
#include <QtTest>

using namespace ListsTest;

namespace {

// Any value other than "2x", or an unset variable, means 1.0. The variable must agree with
// QT_SCALE_FACTOR, or initTestCase fails.
qreal expectedRatio()
{
    return qEnvironmentVariable("PELTO_RENDER_SCALE") == QLatin1String("2x") ? 2.0 : 1.0;
}

// A picture of our own for the users that have one: two bands and a sun.
QImage *portrait(const QColor &sky)
{
    // Allocated with new and handed to the caller; initTestCase stores it in a user's image field.
    auto *image = new QImage(64, 64, QImage::Format_ARGB32);
    image->fill(sky);
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The lower band spans y 40 to 63, down to the image's edge. The sun ends at y 26 and so stays
    // in the sky.
    painter.fillRect(0, 40, 64, 24, QColor(60, 120, 70));
    painter.setBrush(QColor(250, 220, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(36, 8, 18, 18));
    return image;
}

// The list has no parent, so the caller owns it; the tests hold it in a QScopedPointer, which also
// frees it when a failed check returns early.
QListWidget *newList(int height)
{
    auto *list = new QListWidget;
    // Without a frame the viewport can use the full width of the list, which the row widths are
    // measured against.
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("QListWidget { background: white; }"));
    list->resize(320, height);
    return list;
}

} // namespace

// The users made in initTestCase are shared by the later tests, which pick them by position, so
// the order of creation matters.
class TestRenderLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowPicturesAtScreenDensity();
    void settingsMenu();
    void userLists_data();
    void userLists();
    void devices();
    void idConnections();
    void friends();
    void conversations_data();
    void conversations();

private:
    // Registers the user for deletion in cleanupTestCase. Row ids start at 1 and list positions at
    // 0, so users.at(2) is the user with row id 3.
    PeltoCore::PeltoUser *user(const QString &id, const QString &alias, int rowId)
    {
        PeltoCore::PeltoUser *u = makeUser(id, alias, rowId);
        users.append(u);
        return u;
    }
    QList<PeltoCore::PeltoUser *> users;
    QList<Contact *> contacts;
    QList<PeltoCore::PeltoConvo *> convos;
    // These two lists outlive the widgets made inside each test, so the delegates attached to them
    // are detached before their widget goes away.
    PeltoNotifyList userList;
    PeltoNotifyList convoList;
};

void TestRenderLists::initTestCase()
{
    QVERIFY(WidgetsTest::installProgramLook());
    // Catches a run whose scale factor and render scale variable disagree, before pictures land in
    // the wrong place.
    QCOMPARE(qApp->devicePixelRatio(), expectedRatio());
    useFixedClock();
    // Same id as the last user added below, so the data also contains the program's own user.
    mainWindow()->cachedUserName = QStringLiteral("me01");
    user(QStringLiteral("alice2042"), QStringLiteral("Alice Moreau"), 1)->isStarred = true;
    user(QStringLiteral("bob77x"), QString(), 2)->Verified = 1;
    PeltoCore::PeltoUser *carol = user(QStringLiteral("carol99"), QStringLiteral("Carol"), 3);
    carol->image = portrait(QColor(120, 170, 230));
    // Times are offsets from the fixed clock, here one hour back, so that renders do not change
    // with the day of the run.
    user(QStringLiteral("dmitri.k"), QStringLiteral("Dima"), 4)->timeFound =
        qint32(fixedNow() - 3600);
    user(QStringLiteral("pelto"), QStringLiteral("Pelto Support"), 5);
    user(QStringLiteral("blocky"), QString(), 6)->onPrivacyList = true;
    user(QStringLiteral("me01"), QString(), 7);
}

void TestRenderLists::cleanupTestCase()
{
    // Conversations were built from pointers to the users, so they are deleted before them. A list
    // left empty by a skipped test is harmless to qDeleteAll.
    qDeleteAll(convos);
    qDeleteAll(contacts);
    qDeleteAll(users);
}

void TestRenderLists::rowPicturesAtScreenDensity()
{
    QListWidget list;
    // Created for the static pictures checked next, which are read through the class and not
    // through this object.
    new MenuDelegate(&list);
    QVERIFY(!MenuDelegate::cancelImage.isNull());
    QVERIFY(!MenuDelegate::arrowImage.isNull());
    QCOMPARE(MenuDelegate::cancelImage.devicePixelRatio(), expectedRatio());
    // The same sizes are expected at both scales, so imageSize has to answer in logical units: 28
    // device pixels at ratio 2 count as 14.
    QCOMPARE(MenuDelegate::imageSize(MenuDelegate::cancelImage), QSize(14, 14));
    QCOMPARE(MenuDelegate::imageSize(MenuDelegate::arrowImage), QSize(8, 14));
    new UserDelegate(&list);
    QCOMPARE(MenuDelegate::imageSize(UserDelegate::addConvoImage), QSize(18, 18));
    QVERIFY(!UserDelegate::addFriendIcon.isNull());
}

void TestRenderLists::settingsMenu()
{
    QScopedPointer<QListWidget> list(newList(330));
    list->setItemDelegate(new MenuDelegate(list.data()));
    const QStringList texts{"Settings", "Account", "Password", "Auto Logout", "Default Destruction",
                            "Support", "Privacy and Support"};
    for (int i = 0; i < texts.size(); ++i) {
        // The flag is false just for the fifth text, "Default Destruction" (i = 4), so that the
        // render shows both values.
        auto *row = new MenuConfig(texts.at(i), i + 1 != 5);
        // Gives kind 0 to "Settings" and "Support", the first and sixth texts.
        if (i == 0 || i == 5)
            row->kind = 0;
        // The list takes ownership of the row.
        list->addItem(row);
    }
    // The cast holds because the loop above added nothing but MenuConfig rows. Row 2, "Password",
    // is both highlighted and current.
    static_cast<MenuConfig *>(list->item(2))->setHighlighted(true);
    list->setCurrentRow(2);
    QVERIFY(saveRender(list.data(), QStringLiteral("lists-settings")));
}

void TestRenderLists::userLists_data()
{
    QTest::addColumn<bool>("blockList");
    QTest::newRow("new conversation") << false;
    QTest::newRow("block list") << true;
}

void TestRenderLists::userLists()
{
    QFETCH(bool, blockList);
    QScopedPointer<QListWidget> list(newList(320));
    list->setItemDelegate(new MenuUserDelegate(list.data()));
    // Takes the first five users, which leaves out "blocky" and "me01". The two flags are
    // opposites, so one data row shows each combination.
    for (int i = 0; i < 5; ++i)
        list->addItem(new MenuUser(users.at(i), blockList, !blockList));
    if (!blockList)
        list->setCurrentRow(1);
    // Draws the list once before the rows' stored sizes are read below.
    grabList(list.data());
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(rowAt(list.data(), i)->storedSize().height(), 60);
    // Each data row has its own file name, so the second render does not overwrite the first.
    QVERIFY(saveRender(list.data(), blockList ? QStringLiteral("lists-blocklist") : QStringLiteral("lists-newconvo")));
}

void TestRenderLists::devices()
{
    QScopedPointer<QListWidget> list(newList(260));
    list->setItemDelegate(new MenuDeviceDelegate(list.data()));
    list->addItem(new MenuDevice(nullptr, QStringLiteral("Workstation"), QStringLiteral("Linux x86_64"), 1710000000,
                                 QStringLiteral("a"), true));
    list->addItem(new MenuDevice(nullptr, QStringLiteral("Laptop"), QStringLiteral("Debian 12"), 1709900000,
                                 QStringLiteral("b"), false));
    // Sixty-four letters cannot be expected to fit a 320 pixel row, so this shows how an overlong
    // text is drawn.
    list->addItem(new MenuDevice(nullptr, QStringLiteral("Phone"), QString(64, QLatin1Char('f')), 1709000000,
                                 QStringLiteral("c"), false));
    // sortItems orders through the items' operator<, with the greatest first. The rows were added
    // from newest to oldest timestamp.
    list->sortItems(Qt::DescendingOrder);
    QVERIFY(saveRender(list.data(), QStringLiteral("lists-devices")));
}

void TestRenderLists::idConnections()
{
    QScopedPointer<QListWidget> list(newList(140));
    list->setItemDelegate(new MenuIDConnectionDelegate(list.data()));
    // One row with the flag set and one without, so a single picture shows both forms.
    list->addItem(new MenuIDConnection(nullptr, QStringLiteral("+1 202 555 0143"), true));
    list->addItem(new MenuIDConnection(nullptr, QStringLiteral("alice@example.org"), false));
    QVERIFY(saveRender(list.data(), QStringLiteral("lists-idconnections")));
}

void TestRenderLists::friends()
{
    // Fills the shared list before the delegate is attached, keyed by each user's id hash.
    for (PeltoCore::PeltoUser *u : qAsConst(users))
        putItem(userList, u->userIDHash, u, false);
    QScopedPointer<QListWidget> list(newList(620));
    auto *delegate = new UserDelegate(list.data());
    delegate->attachList(&userList);
    // Two records share the number 3, and the names come out of alphabetical order and in mixed
    // case.
    for (const auto &entry : {qMakePair(3, QStringLiteral("Gina Lopez")), qMakePair(3, QStringLiteral("alf")),
                              qMakePair(4, QStringLiteral("Yann Le Goff"))}) {
        auto *record = new Contact(entry.first);
        record->name = entry.second;
        // Kept in the member list, because the records must outlive this function's delegate;
        // cleanupTestCase deletes them.
        contacts.append(record);
    }
    delegate->setContacts(contacts);
    grabList(list.data());
    // Rows that take no space or carry a caption are exempt; the rest must fill the viewport's
    // width and be 60 high.
    for (int i = 0; i < list->count(); ++i) {
        auto *row = static_cast<UserMember *>(list->item(i));
        if (!row->takesNoSpace() && row->caption.isEmpty())
            QCOMPARE(row->storedSize(), QSize(list->viewport()->width(), 60));
    }
    QVERIFY(saveRender(list.data(), QStringLiteral("lists-friends")));
    // Runs while the widget still exists, since userList lives on after it.
    delegate->detachList();
}

void TestRenderLists::conversations_data()
{
    QTest::addColumn<bool>("selectionShown");
    QTest::addColumn<int>("width");
    QTest::newRow("current shown") << true << 320;
    QTest::newRow("selection hidden") << false << 320;
    // Narrower than the 225 pixel row size that the test expects, so the rows do not fit the list.
    QTest::newRow("narrow") << true << 139;
}

void TestRenderLists::conversations()
{
    QFETCH(bool, selectionShown);
    QFETCH(int, width);
    // The function runs once per data row but the conversations are shared, so they are built in
    // the first run alone; otherwise convoList would be filled again.
    if (convos.isEmpty()) {
        const qint64 now = fixedNow();
        // Ages run from 30 seconds to 5 days (600 s is ten minutes, 7200 s two hours), with one
        // group of three and one conversation with no members.
        convos << makeConvo(1, qint32(now - 600), {users.at(0)}, 3)
               << makeConvo(2, qint32(now - 7200), {users.at(1), users.at(2), users.at(3)}, 0,
                            QStringLiteral("Weekend hike"))
               << makeConvo(3, qint32(now - 86400), {users.at(2)}, 12)
               << makeConvo(4, qint32(now - 5 * 86400), {users.at(3)}, 0)
               << makeConvo(5, qint32(now - 30), {}, 0);
        for (PeltoCore::PeltoConvo *convo : qAsConst(convos))
            putItem(convoList, convo->vGroupID, convo, false);
    }
    QScopedPointer<QListWidget> list(newList(330));
    list->resize(width, 330);
    auto *delegate = new ConvoDelegate(list.data());
    delegate->attachList(&convoList);
    QCOMPARE(list->count(), 4); // the conversation without members has no row
    list->setCurrentRow(1);
    delegate->setSelectionVisible(selectionShown);
    grabList(list.data());
    // The stored size is the same for widths 320 and 139, so it must not follow the list's width.
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(rowAt(list.data(), i)->storedSize(), QSize(225, 60));
    // Row 2 is hovered while row 1 is current, so the picture shows the two states on different
    // rows.
    const QRect hoveredRow = list->visualItemRect(list->item(2));
    // visualItemRect answers in viewport coordinates but the event goes to the list itself, hence
    // the mapping. The old position (-1, -1) lies outside, as for a pointer just entering.
    QHoverEvent enter(QEvent::HoverEnter, list->viewport()->mapTo(list.data(), hoveredRow.center()), QPoint(-1, -1));
    QApplication::sendEvent(list.data(), &enter);
    // The picture is saved directly here, and QImage::save does not create directories.
    QDir().mkpath(renderDirectory());
    // Gives current-320, hidden-320 and current-139 as endings, one per data row.
    const QString name = QStringLiteral("lists-conversations-%1-%2")
                             .arg(selectionShown ? QStringLiteral("current") : QStringLiteral("hidden"))
                             .arg(width);
    QVERIFY(list->grab().toImage().save(renderDirectory() + QLatin1Char('/') + name + QStringLiteral(".png")));
    delegate->detachList();
}

QTEST_MAIN(TestRenderLists)
#include "tst_render_lists.moc"
