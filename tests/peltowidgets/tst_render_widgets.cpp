// Renders every widget of the library in its main states to
// <build>/renders/<scale>/<Class>[-state].png, for a person to look at. Run
// once at scale 1 and once with QT_SCALE_FACTOR=2 (tst_render_widgets_2x).

#include "peltowidgets/PeltoConvoGroupMgr.h"
#include "peltowidgets/PeltoConvoGroupWidget.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoLineEdit.h"
#include "peltowidgets/PeltoMessageEntryWidget.h"
#include "peltowidgets/PeltoToggleButton.h"
#include "peltowidgets/PeltoToolButton.h"
#include "peltowidgets/RailButton.h"
#include "peltowidgets/peltoMessageBox.h"
#include "peltowidgets/peltoOKMessageBox.h"
#include "peltowidgets/peltoScreen.h"

#include "WidgetsTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The scale names the folder, so the 1x and 2x runs keep their pictures apart. With neither
// variable set the pictures go to renders/1x under the temporary folder.
QString renderDirectory()
{
    const QString scale = qEnvironmentVariable("PELTO_RENDER_SCALE", QStringLiteral("1x"));
    return qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/") + scale;
}

// Exactly "2x" gives 2.0; another value or none gives 1.0. This is just what the run is expected
// to have. QT_SCALE_FACTOR does the scaling, and initTestCase compares the two.
qreal expectedRatio()
{
    return qEnvironmentVariable("PELTO_RENDER_SCALE") == QLatin1String("2x") ? 2.0 : 1.0;
}

// A rail icon of our own: a ring and a dot, drawn at the screen's density.
QPixmap railIcon(const QColor &colour)
{
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(32, 32) * ratio);
    // Has to be set before the painter starts. At ratio 2 the pixmap holds 64 by 64 pixels, and
    // the painter then still works in the 32 by 32 units used below.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so without this the area around the ring could show
    // anything.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.drawEllipse(QRectF(4, 4, 24, 24));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(12, 10, 8, 8));
    return pixmap;
}

// Delivers the event at once, without the event queue, so the widget has reacted by the time this
// returns. A hover picture thus needs no real pointer.
void sendEvent(QWidget *w, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(w, &event);
}

} // namespace

// Most tests here run once per row of their _data function, and several use the row's tag in the
// file name, so renaming a tag renames a picture. Widgets go through save, which ends in
// saveImage; the hand-drawn image goes to saveImage directly.
class TestRenderWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void railButton_data();
    void railButton();
    void toggleButton_data();
    void toggleButton();
    void messageBox_data();
    void messageBox();
    void dimmedScreen();
    void chips_data();
    void chips();
    void chipHover();
    void nickname_data();
    void nickname();
    void headerWidgets();
    void composeBox();
    void indicators();
    void drawingHelpers();

private:
    // Saves the widget's picture and checks it is drawn, at the density of the run.
    void save(QWidget *widget, const QString &name);
    void saveImage(const QImage &image, const QSize &logical, const QString &name);
};

void TestRenderWidgets::initTestCase()
{
    QVERIFY(WidgetsTest::installProgramLook());
    QVERIFY(QDir().mkpath(renderDirectory()));
    // Catches a run started with PELTO_RENDER_SCALE and QT_SCALE_FACTOR out of step. A failure in
    // initTestCase makes Qt Test skip the tests, so no picture lands in the wrong folder.
    QCOMPARE(qApp->devicePixelRatio(), expectedRatio());
}

// A failed check here marks the test as failed but returns from this helper alone; the calling
// test goes on to its next step.
void TestRenderWidgets::save(QWidget *widget, const QString &name)
{
    widget->ensurePolished();
    const QPixmap pixmap = widget->grab();
    QCOMPARE(pixmap.devicePixelRatio(), expectedRatio());
    // The size is read after the grab because grabbing a hidden widget runs its pending layouts
    // and can still change its size.
    saveImage(pixmap.toImage(), widget->size(), name);
}

// The image is measured in device pixels and the logical size in widget units: 420 by 160 has to
// arrive as 840 by 320 at ratio 2.
void TestRenderWidgets::saveImage(const QImage &image, const QSize &logical, const QString &name)
{
    QCOMPARE(image.size(), logical * expectedRatio());
    // A blank picture has a single colour, so a widget that drew nothing fails here, with the
    // picture's name in the message.
    QVERIFY2(WidgetsTest::colourCount(image) >= 3, qPrintable(name));
    QVERIFY(image.save(renderDirectory() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void TestRenderWidgets::railButton_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("normal") << "normal";
    QTest::newRow("hover") << "hover";
    QTest::newRow("active") << "active";
    QTest::newRow("bold") << "bold";
}

void TestRenderWidgets::railButton()
{
    QFETCH(QString, state);
    RailButton button;
    button.setText(state == QLatin1String("bold") ? QStringLiteral("Settings") : QStringLiteral("Friends"));
    button.boldCaption = state == QLatin1String("bold");
    // The second and third icon are alike, so a mix-up between those two would not show in the
    // pictures.
    button.setPixmaps(railIcon(QColor(0x5a, 0x5a, 0x5a)), railIcon(QColor(0xf3, 0x92, 0x00)),
                      railIcon(QColor(0xf3, 0x92, 0x00)));
    if (state == QLatin1String("hover"))
        sendEvent(&button, QEvent::Enter);
    // Runs for every state and after the Enter event, so the hover button also receives
    // setActive(false) before its picture is taken.
    button.setActive(state == QLatin1String("active"));
    save(&button, QStringLiteral("RailButton-") + state);
}

void TestRenderWidgets::toggleButton_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("locked");
    QTest::newRow("off") << false << false;
    QTest::newRow("on") << true << false;
    QTest::newRow("off-disabled") << false << true;
    QTest::newRow("on-disabled") << true << true;
}

void TestRenderWidgets::toggleButton()
{
    QFETCH(bool, checked);
    QFETCH(bool, locked);
    PeltoToggleButton toggle;
    toggle.resize(toggle.sizeHint());
    // Goes through the opposite state first, so the wanted one is reached by a real change even if
    // it is the default. The "off" row sets true and then false.
    toggle.setChecked(!checked);
    toggle.setChecked(checked);
    toggle.setEnabled(!locked);
    save(&toggle, QStringLiteral("PeltoToggleButton-") + QString::fromLatin1(QTest::currentDataTag()));
}

// Mode 0 asks a plain question, mode 1 adds a password field and mode 2 an id field as well;
// messageBox fills the fields by the same numbers. The last row has no screen as parent.
void TestRenderWidgets::messageBox_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("overScreen");
    QTest::newRow("question") << 0 << 2 << true;
    QTest::newRow("three-buttons") << 0 << 3 << true;
    QTest::newRow("password") << 1 << 2 << true;
    QTest::newRow("id-password") << 2 << 2 << true;
    QTest::newRow("without-parent") << 0 << 1 << false;
}

void TestRenderWidgets::messageBox()
{
    QFETCH(int, mode);
    QFETCH(int, buttons);
    QFETCH(bool, overScreen);
    peltoScreen screen;
    screen.resize(800, 600);
    auto *box = new peltoMessageBox(overScreen ? &screen : nullptr, mode, 420);
    box->setTitle(QStringLiteral("Terminate account"));
    box->setText(mode == 0 ? QStringLiteral("Do you want to delete this conversation and every message in it? "
                                            "This cannot be undone.")
                           : QStringLiteral("Enter your password to confirm."),
                 Qt::PlainText);
    const QStringList labels = {QStringLiteral("&Cancel"), QStringLiteral("&Delete"), QStringLiteral("&Keep")};
    // Takes the first labels in order and numbers the buttons from 1: two buttons give Cancel as 1
    // and Delete as 2. A single button is called OK. There are three labels, so a row may ask for
    // three buttons at most.
    for (int i = 0; i < buttons; ++i)
        box->addButton(buttons == 1 ? QStringLiteral("OK") : labels.at(i), i + 1);
    if (mode == 2)
        box->idEdit.setText(QStringLiteral("anna2026"));
    if (mode >= 1)
        box->passwordEdit.setText(QStringLiteral("secret"));
    // Lays the box out around its final text and buttons. The widths checked below mean nothing
    // before that.
    box->adjustSize();
    // Every button shows its whole text.
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        const QFontMetrics metrics(button->font());
        // The ampersand marks the shortcut letter and takes no room on the button, so "&Cancel" is
        // measured as "Cancel". text() returns a copy, so the button keeps its ampersand.
        QVERIFY2(button->width() >= metrics.horizontalAdvance(button->text().remove(QLatin1Char('&'))),
                 qPrintable(button->text()));
    }
    save(box, QStringLiteral("peltoMessageBox-") + QString::fromLatin1(QTest::currentDataTag()));
    // The box without a parent has no other owner, so it is deleted by hand; the others go the
    // same way before the screen does.
    delete box;
}

// Takes the same screen twice, before and after a message box exists on it.
void TestRenderWidgets::dimmedScreen()
{
    peltoScreen screen;
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("The screen under a message box")));
    layout->addWidget(new QLineEdit(QStringLiteral("dimmed while the box waits")));
    screen.setCentralWidget(central);
    screen.resize(480, 320);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    save(&screen, QStringLiteral("peltoScreen"));
    // The box is neither shown nor run here. Creating it with the screen as parent has to be
    // enough for the dimmed picture.
    auto *box = new peltoOKMessageBox(&screen);
    // Paints immediately; an update() would wait for the event loop, which does not run between
    // here and the grab.
    screen.repaint();
    save(&screen, QStringLiteral("peltoScreen-dimmed"));
    delete box;
}

void TestRenderWidgets::chips_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << 0;
    QTest::newRow("three") << 3;
    QTest::newRow("six") << 6;
}

void TestRenderWidgets::chips()
{
    QFETCH(int, count);
    QWidget area;
    area.setStyleSheet(QStringLiteral("background: white;"));
    auto *manager = new PeltoConvoGroupMgr(&area, 10, 4);
    const QStringList names = {QStringLiteral("Anna Berg"), QStringLiteral("Bo"), QStringLiteral("Carl-Johan Lindqvist"),
                               QStringLiteral("Dana"), QStringLiteral("Eero Mäkinen"), QStringLiteral("Fay")};
    for (int i = 0; i < count; ++i)
        manager->addMember(names.at(i), names.at(i).toLower());
    // At least 336 by 34 pixels, so the row without chips still has an area to draw.
    area.resize(manager->sizeHint().expandedTo(QSize(4 * 84, 34)));
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // Lets queued layout and paint events run, so the chips are in their final places when the
    // picture is taken.
    QCoreApplication::processEvents();
    save(&area, QStringLiteral("PeltoConvoGroupMgr-") + QString::fromLatin1(QTest::currentDataTag()));
}

void TestRenderWidgets::chipHover()
{
    QWidget area;
    auto *manager = new PeltoConvoGroupMgr(&area, 10, 4);
    manager->addMember(QStringLiteral("Anna Berg"), QStringLiteral("anna"));
    // first() needs a non-empty list, so the member has to be added before this line.
    PeltoConvoGroupWidget *chip = manager->chips().first();
    save(chip, QStringLiteral("PeltoConvoGroupWidget"));
    // The selector is set after the plain picture, so it affects the hover picture alone. It is
    // the full form; in tst_style.cpp the short "recipient" finds no hover look for a label.
    chip->setStyleSelector(QStringLiteral("QLabel#recipient"));
    sendEvent(chip, QEvent::Enter);
    save(chip, QStringLiteral("PeltoConvoGroupWidget-hover"));
}

void TestRenderWidgets::nickname_data()
{
    QTest::addColumn<bool>("hover");
    QTest::newRow("nickname") << false;
    QTest::newRow("nickname-hover") << true;
}

void TestRenderWidgets::nickname()
{
    QFETCH(bool, hover);
    QWidget page;
    page.setStyleSheet(QStringLiteral("background: white;"));
    auto *edit = new PeltoLineEdit(&page);
    // Mode 1 makes this the nickname field, whose width follows its text; a field left in its
    // first mode keeps its width.
    edit->setMode(1);
    edit->setText(QStringLiteral("Anna Berg"));
    edit->move(10, 10);
    edit->adjustSize();
    if (hover)
        sendEvent(edit, QEvent::Enter);
    // The field sits at 10, 10, so adding 20 each way leaves a margin of 10 pixels on every side.
    page.resize(edit->width() + 20, edit->sizeHint().height() + 20);
    save(&page, QStringLiteral("PeltoLineEdit-") + QString::fromLatin1(QTest::currentDataTag()));
}

void TestRenderWidgets::headerWidgets()
{
    QWidget header;
    header.setStyleSheet(QStringLiteral("background: white;"));
    auto *layout = new QHBoxLayout(&header);
    layout->addWidget(new PeltoLabel(QStringLiteral("Account"), &header, QStringLiteral("QLabel#pageHeaderLabel")));
    // The label was handed to the layout without keeping a pointer, so it is looked up again as
    // the header's child.
    auto *title = qobject_cast<PeltoLabel *>(header.findChild<PeltoLabel *>());
    title->setTextStyled(QStringLiteral("Account"));
    auto *cancel = new PeltoToolButton(&header, QStringLiteral("QToolButton#pageHeaderCancelBtn"));
    cancel->setText(QStringLiteral("Cancel"));
    layout->addStretch();
    layout->addWidget(cancel);
    header.resize(420, 58);
    save(&header, QStringLiteral("PeltoLabel-pageHeader"));
    // The button is saved a second time by itself, at the size the header's layout has given it.
    save(cancel, QStringLiteral("PeltoToolButton-pageHeaderCancel"));
}

void TestRenderWidgets::composeBox()
{
    PeltoMessageEntryWidget entry;
    entry.setPlainText(QStringLiteral("See you at www.example.com at five?"));
    entry.resize(360, 90);
    save(&entry, QStringLiteral("PeltoMessageEntryWidget"));
}

void TestRenderWidgets::indicators()
{
    QWidget panel;
    panel.setStyleSheet(QStringLiteral("background: white;"));
    auto *layout = new QVBoxLayout(&panel);
    auto *on = new QCheckBox(QStringLiteral("Unlock messages automatically"));
    on->setChecked(true);
    auto *off = new QCheckBox(QStringLiteral("Play a sound"));
    auto *offDisabled = new QCheckBox(QStringLiteral("Disabled, off"));
    offDisabled->setEnabled(false);
    auto *onDisabled = new QCheckBox(QStringLiteral("Disabled, on"));
    onDisabled->setChecked(true);
    onDisabled->setEnabled(false);
    auto *radioOn = new QRadioButton(QStringLiteral("After 5 minutes"));
    // Radio buttons with the same parent exclude each other, so of these two just one can be shown
    // switched on.
    radioOn->setChecked(true);
    auto *radioOff = new QRadioButton(QStringLiteral("Never"));
    // The casts give the list one element type; pointers to QCheckBox and QRadioButton do not
    // agree on one by themselves. addWidget also makes the panel their parent, so they are
    // destroyed with it.
    for (QWidget *w : {static_cast<QWidget *>(on), static_cast<QWidget *>(off), static_cast<QWidget *>(offDisabled),
                       static_cast<QWidget *>(onDisabled), static_cast<QWidget *>(radioOn),
                       static_cast<QWidget *>(radioOff)})
        layout->addWidget(w);
    panel.resize(panel.sizeHint().expandedTo(QSize(320, 0)));
    save(&panel, QStringLiteral("QCheckBox-QRadioButton-indicators"));
}

// Draws with the free helper functions straight onto an image, since there is no widget to grab,
// and hands it to saveImage.
void TestRenderWidgets::drawingHelpers()
{
    const qreal ratio = qApp->devicePixelRatio();
    const QSize logical(420, 160);
    QImage image(logical * ratio, QImage::Format_ARGB32);
    // As in railIcon, set before the painter starts, so the positions below count in the 420 by
    // 160 logical area at either ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawInitialsAvatar(&painter, QPointF(10, 10), initialsFromName(QStringLiteral("Anna Berg"), 2), 24, false);
    drawInitialsAvatar(&painter, QPointF(45, 10), initialsFromName(QStringLiteral("Bo (work)"), 2), 24, true);
    drawInitialsAvatar(&painter, QPointF(80, 5), QStringLiteral("3"), 16, true);
    drawInitialsAvatar(&painter, QPointF(110, 5), QStringLiteral("CL"), 40, false);
    // The case without initials: an avatar has to come out even for an empty string.
    drawInitialsAvatar(&painter, QPointF(160, 5), QString(), 40, true);
    // The helper returns a new image that the caller owns; the scoped pointer deletes it at the
    // end of the test.
    QScopedPointer<QImage> made(makeInitialsAvatar(QStringLiteral("EM"), 40, true));
    painter.drawImage(QPointF(210, 5), *made);
    // Wider than high, 60 by 40, so circleCrop has to cope with unequal sides.
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(QColor(20, 120, 200));
    painter.drawImage(QPointF(260, 5), circleCrop(photo));
    painter.setBrush(QColor(0xe9, 0xe8, 0xea));
    painter.setPen(Qt::NoPen);
    painter.drawPath(bubblePath(30, 60, 190, 140, true));
    painter.setBrush(QColor(0xf3, 0x92, 0x00));
    // The same 160 by 80 bubble moved 200 pixels to the right, with the last argument turned
    // round, so the two forms can be compared side by side.
    painter.drawPath(bubblePath(230, 60, 390, 140, false));
    // Text is drawn with the pen, which was switched off for the bubbles.
    painter.setPen(Qt::black);
    QTextLayout layout;
    const QString text = QStringLiteral("See www.example.com");
    layoutSingleLine(QFont(QStringLiteral("Open Sans"), 10), &layout, text, 150);
    // The ranges count characters of this same string, in which the address begins at character 4.
    // They are passed to draw as extra formats, so they change the look but not the line layout
    // made above.
    QVector<QTextLayout::FormatRange> links = linkFormats(text);
    layout.draw(&painter, QPointF(45, 88), links);
    // The painter has to let go of the image before it is read and written out.
    painter.end();
    saveImage(image, logical, QStringLiteral("PeltoDrawing-avatars-bubbles"));
}

// Creates the QApplication before the tests run, which the helpers that ask qApp for its pixel
// ratio depend on.
QTEST_MAIN(TestRenderWidgets)
#include "tst_render_widgets.moc"
