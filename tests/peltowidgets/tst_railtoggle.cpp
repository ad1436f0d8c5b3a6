/*
 * Checks the rail button and the toggle switch by driving them with synthetic events and then
 * reading back their state, their signals and the pixels they draw. Solid-colour pictures stand
 * for the icons, so one sampled pixel tells which picture was chosen. The rail tests cover size,
 * colours per state, repaint timing and a caption that is too long. The toggle tests follow one
 * cycle: a user click flips and disables the switch, and a later setChecked from the program
 * enables it again. The program look is installed before the tests run.
 */
#include "peltowidgets/MenuListWidget.h"
#include "peltowidgets/PeltoToggleButton.h"
#include "peltowidgets/RailButton.h"

#include "WidgetsTestSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Compared exactly with image pixels, which works because qRgb and the RGB32 images from render
// both have full alpha.
const QRgb orange = qRgb(0xf3, 0x92, 0x00);

QPixmap filled(const QColor &colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return pixmap;
}

class CountingRailButton : public RailButton
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        RailButton::paintEvent(event);
    }
};

// Delivery is synchronous, so the widget has handled the event when this returns, and the event
// can live on the stack.
void sendEvent(QWidget *w, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(w, &event);
}

// grab paints the widget even when it is not shown. The RGB32 conversion makes pixel values
// comparable with QColor::rgb().
QImage render(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Needs an exact match, so blended edge pixels of text do not count. The area must lie inside the
// image.
bool hasColour(const QImage &image, const QRect &area, QRgb colour)
{
    // QRect::bottom() and right() are inclusive: QRect(62, 15, 150, 30) covers x 62 to 211 and y
    // 15 to 44.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

} // namespace

class TestRailToggle : public QObject
{
    Q_OBJECT

private slots:
    // If this fails, Qt Test skips the test functions that follow.
    void initTestCase() { QVERIFY(WidgetsTest::installProgramLook()); }
    void railSize();
    void railStates_data();
    void railStates();
    void railActiveRepaintsAtOnce();
    void railLongCaptionOneLine();
    void toggleUserFlipLocks();
    void toggleTwoQuickClicksFlipOnce();
    void toggleProgramSetUnlocks_data();
    void toggleProgramSetUnlocks();
    void togglePictures_data();
    void togglePictures();
    void menuListIsAList();
};

void TestRailToggle::railSize()
{
    RailButton button;
    QCOMPARE(button.sizeHint(), QSize(235, 60));
    // The button has its full size before it is shown or put in a layout; the render tests rely on
    // this.
    QCOMPARE(button.size(), QSize(235, 60));
    QVERIFY(!button.isCheckable());
    QVERIFY(!button.boldCaption);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    QCOMPARE(clicked.count(), 1);
}

void TestRailToggle::railStates_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QColor>("icon");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<bool>("orangeCaption");

    QTest::newRow("normal") << false << false << QColor(Qt::green) << false << false;
    QTest::newRow("hover") << false << true << QColor(Qt::red) << false << true;
    QTest::newRow("active") << true << false << QColor(Qt::blue) << true << true;
    QTest::newRow("active wins over hover") << true << true << QColor(Qt::blue) << true << true;
}

void TestRailToggle::railStates()
{
    QFETCH(bool, active);
    QFETCH(bool, hovered);
    QFETCH(QColor, icon);
    QFETCH(bool, bar);
    QFETCH(bool, orangeCaption);

    RailButton button;
    button.setText(QStringLiteral("Friends"));
    button.setPixmaps(filled(Qt::green), filled(Qt::blue), filled(Qt::red));
    button.setActive(active);
    if (hovered)
        sendEvent(&button, QEvent::Enter);
    QCOMPARE(button.isHovered(), hovered);

    const QImage image = render(&button);
    // Centre of a 32x32 icon whose top left corner is at (15, 12), that is pixel (31, 28).
    QCOMPARE(image.pixel(15 + 16, 12 + 16), icon.rgb());
    // Top, middle and bottom rows of the 60 pixel height: the bar fills columns 0 to 4 from edge
    // to edge, and column 5 is already clear of it.
    for (int y : {0, 30, 59}) {
        QCOMPARE(image.pixel(0, y) == orange, bar);
        QCOMPARE(image.pixel(4, y) == orange, bar);
        QVERIFY(image.pixel(5, y) != orange);
    }
    // The caption, right of the icon, is drawn in the accent only when hovered or active.
    QCOMPARE(hasColour(image, QRect(62, 15, 150, 30), orange), orangeCaption);
    // Without this the normal row would also pass with no caption drawn, since it expects no
    // orange there.
    QVERIFY(WidgetsTest::colourCount(image.copy(62, 15, 150, 30)) > 2);

    sendEvent(&button, QEvent::Leave);
    // The image was taken before the Leave event, so this checks the old picture; the next line
    // renders anew. The bar must follow the active state and not the hover.
    QCOMPARE(image.pixel(2, 30) == orange, active);
    QCOMPARE(render(&button).pixel(2, 30) == orange, active);
}

void TestRailToggle::railActiveRepaintsAtOnce()
{
    QWidget window;
    auto *button = new CountingRailButton;
    button->setParent(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Drains paints left over from showing the window, so that the count taken next is stable.
    QCoreApplication::processEvents();
    const int before = button->paints;
    button->setActive(true);
    // No event loop runs between the two counts, so setActive has to paint synchronously; a
    // scheduled update would leave the count unchanged.
    QCOMPARE(button->paints, before + 1);
    // Hover only schedules a repaint.
    sendEvent(button, QEvent::Enter);
    QCOMPARE(button->paints, before + 1);
    // Runs the event loop until the scheduled paint arrives or the wait times out.
    QTRY_VERIFY(button->paints > before + 1);
}

void TestRailToggle::railLongCaptionOneLine()
{
    RailButton button;
    button.setText(QStringLiteral("A caption much too long for the rail to show in full, surely"));
    const QImage image = render(&button);
    auto darkPixels = [&image](const QRect &area) {
        int n = 0;
        // Adds one for each pixel with a grey value below 128, as the comparison converts to 0 or
        // 1.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    // The caption's one line is drawn; nothing wraps onto a second line below it.
    QVERIFY(darkPixels(QRect(62, 21, 173, 20)) > 20);
    // Covers y 46 to 59, the bottom of the button, where a wrapped line would show.
    QCOMPARE(darkPixels(QRect(62, 46, 173, 14)), 0);
}

void TestRailToggle::toggleUserFlipLocks()
{
    PeltoToggleButton toggle;
    QVERIFY(toggle.isCheckable());
    QVERIFY(!toggle.isChecked());
    QVERIFY(toggle.isEnabled());
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    // mouseClick without a position hits the widget's centre, so the toggle first gets its natural
    // size.
    toggle.resize(toggle.sizeHint());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(toggle.isChecked());
    QVERIFY(!toggle.isEnabled());
    QCOMPARE(toggled.count(), 1);
    // The owner confirms the new state: the switch unlocks.
    toggle.setChecked(true);
    QVERIFY(toggle.isEnabled());
    QVERIFY(toggle.isChecked());
}

void TestRailToggle::toggleTwoQuickClicksFlipOnce()
{
    PeltoToggleButton toggle;
    toggle.resize(toggle.sizeHint());
    QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    // The first click has disabled the toggle, so this one is dropped and neither flips it back
    // nor emits clicked.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(toggle.isChecked());
    QCOMPARE(clicked.count(), 1);
}

void TestRailToggle::toggleProgramSetUnlocks_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("confirmed new state") << true;
    QTest::newRow("failure sets old state") << false;
}

void TestRailToggle::toggleProgramSetUnlocks()
{
    QFETCH(bool, confirmed);
    PeltoToggleButton toggle;
    toggle.resize(toggle.sizeHint());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(!toggle.isEnabled());
    // After the click the toggle is checked: true repeats that state, false rolls it back. Both
    // must unlock it.
    toggle.setChecked(confirmed);
    QVERIFY(toggle.isEnabled());
    QCOMPARE(toggle.isChecked(), confirmed);
}

void TestRailToggle::togglePictures_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("off") << false << true << QColor(Qt::white);
    QTest::newRow("on") << true << true << QColor(Qt::black);
    QTest::newRow("off disabled") << false << false << QColor(Qt::gray);
    QTest::newRow("on disabled") << true << false << QColor(Qt::darkGray);
}

void TestRailToggle::togglePictures()
{
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QFETCH(QColor, expected);
    PeltoToggleButton toggle;
    QVERIFY(!toggle.sizeHint().isEmpty());
    // The pair passed with true is the one drawn while unchecked: the "off" row expects white and
    // "off disabled" expects gray.
    toggle.setPixmaps(true, filled(Qt::white), filled(Qt::gray));
    toggle.setPixmaps(false, filled(Qt::black), filled(Qt::darkGray));
    QCOMPARE(toggle.sizeHint(), QSize(32, 32));
    toggle.resize(32, 32);
    toggle.setChecked(checked);
    // Comes after setChecked, which can enable a locked toggle, so that the disabled rows stay
    // disabled.
    toggle.setEnabled(enabled);
    QCOMPARE(render(&toggle).pixel(16, 16), expected.rgb());
}

void TestRailToggle::menuListIsAList()
{
    QWidget parent;
    // Declared after its parent so that it is destroyed first and detaches itself; the parent
    // would otherwise delete a stack object.
    MenuListWidget list(&parent);
    list.addItem(QStringLiteral("+358 40 123 4567"));
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.parentWidget(), &parent);
}

QTEST_MAIN(TestRailToggle)
#include "tst_railtoggle.moc"
