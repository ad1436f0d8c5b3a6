/*
 * Checks the drawing and text helpers as free functions, mostly from tables of input and expected
 * output. Drawing tests paint on a transparent image, end the painter and then read single pixels,
 * so no window is needed. Points are chosen away from blended edges, or compared by a threshold,
 * to keep results steady across platforms. Two kinds of state outlast a call: the link colour,
 * which is global and is reset by the test that sets it, and the picture result kept in each
 * PeltoUser.
 */
#include "peltowidgets/PeltoDrawing.h"

#include "db/PeltoUser.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <QtTest>

namespace {

// qRgb() sets alpha to 255, so comparing a pixel with these colours directly also demands that it
// is fully opaque.
const QRgb orange = qRgb(0xf3, 0x92, 0x00);
const QRgb grey = qRgb(0x5a, 0x5a, 0x5a);

// A new QImage holds uninitialised memory. Clearing it makes alpha tell painted pixels from
// untouched ones.
QImage transparentImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Strict on purpose: a partly covered pixel on an antialiased edge does not count.
bool opaqueAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 255;
}

} // namespace

class TestDrawing : public QObject
{
    Q_OBJECT

private slots:
    void linkFormats_data();
    void linkFormats();
    void linkFormatsUseLinkColour();
    void initials_data();
    void initials();
    void wipeString_data();
    void wipeString();
    void wipeStringLeavesOtherCopies();
    void singleLineLayout();
    void multiLineLayout();
    void avatarCircleSize_data();
    void avatarCircleSize();
    void avatarWithoutText();
    void madeAvatar();
    void circleCropCorners();
    void bubbleTailSide_data();
    void bubbleTailSide();
    void userPictureCached();
    void userPictureFailureNotRetried();
    void userIdCheck_data();
    void userIdCheck();
};

void TestDrawing::linkFormats_data()
{
    QTest::addColumn<QString>("text");
    // Pairs of (start, length) of the expected links.
    QTest::addColumn<QList<int>>("ranges");

    QTest::newRow("www in capitals") << "see WWW.Example.COM now" << QList<int>{4, 15};
    QTest::newRow("www with slash is no link") << "www.example.com/path" << QList<int>{};
    QTest::newRow("www followed by space") << "www. next" << QList<int>{0, 4};
    QTest::newRow("www non-ascii letters") << "www.exämple.fi" << QList<int>{0, 14};
    QTest::newRow("http with path") << "go http://example.com/a/b?c=1 ok" << QList<int>{3, 26};
    QTest::newRow("http after a www word") << "www.a.com http://b.org/x" << QList<int>{0, 9, 10, 14};
    QTest::newRow("https and ftp") << "https://x.org\tftp://files.net/f" << QList<int>{0, 13, 14, 17};
    QTest::newRow("prefix inside a word") << "xhttp://example.com awww.x.com" << QList<int>{};
    QTest::newRow("strict check refuses") << "http://exa mple http://[bad" << QList<int>{0, 10};
    QTest::newRow("no-break space separates") << QString("a\u00A0www.b.com") << QList<int>{2, 9};
    QTest::newRow("empty") << "" << QList<int>{};
}

void TestDrawing::linkFormats()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ranges);
    // The :: is required. Inside the class the plain name finds the test slot linkFormats(), which
    // hides the global function.
    const QVector<QTextLayout::FormatRange> found = ::linkFormats(text);
    QList<int> got;
    for (const QTextLayout::FormatRange &r : found)
        got << r.start << r.length;
    QCOMPARE(got, ranges);
}

void TestDrawing::linkFormatsUseLinkColour()
{
    setLinkColour(QColor(10, 20, 30));
    const auto found = ::linkFormats(QStringLiteral("www.x.org"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().format.foreground().color(), QColor(10, 20, 30));
    // An invalid colour brings back the palette's link colour. It also undoes the setting above,
    // which would otherwise last for the tests that follow.
    setLinkColour(QColor());
    QCOMPARE(linkColour(), QGuiApplication::palette().color(QPalette::Link));
}

// With n initials wanted, the first n - 1 words count and then the last one: "a b c d" with 3
// gives A, B and D, skipping C. A last word in brackets gives no initial, so "anna (work)" is just
// A. Repeated, leading and trailing spaces make no empty words.
void TestDrawing::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two words") << "anna berg" << 2 << "AB";
    QTest::newRow("three words, many spaces") << "anna   maria    berg" << 2 << "AB";
    QTest::newRow("bracketed last word") << "anna (work)" << 2 << "A";
    QTest::newRow("bracket inside stops") << "anna berg (old) x" << 2 << "AX";
    QTest::newRow("one word") << "anna" << 2 << "A";
    QTest::newRow("leading spaces") << "  anna berg" << 2 << "AB";
    QTest::newRow("one initial wanted") << "anna berg" << 1 << "A";
    QTest::newRow("three initials") << "a b c d" << 3 << "ABD";
    QTest::newRow("empty") << "" << 2 << "";
    QTest::newRow("trailing space") << "anna " << 2 << "A";
}

void TestDrawing::initials()
{
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(initialsFromName(name, n), expected);
}

// The result has the length of the text but at least 32 characters: 6 become 32, while 50 stay 50.
// A short secret's length therefore cannot be read from what remains.
void TestDrawing::wipeString_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<int>("length");

    QTest::newRow("short grows to 32") << "hunter" << 32;
    QTest::newRow("empty grows to 32") << "" << 32;
    QTest::newRow("exactly 32") << QString(32, 'x') << 32;
    QTest::newRow("long wiped whole") << QString(50, 'p') << 50;
}

void TestDrawing::wipeString()
{
    QFETCH(QString, secret);
    QFETCH(int, length);
    ::wipeString(secret);
    // All characters must be U+0001, including those added to reach the minimum length.
    QCOMPARE(secret, QString(length, QChar(0x0001)));
}

// QString copies share one buffer until one of them is written to. The wipe must detach first;
// writing into the shared buffer would destroy the original as well.
void TestDrawing::wipeStringLeavesOtherCopies()
{
    const QString original = QStringLiteral("password-in-a-copy");
    QString copy = original;
    ::wipeString(copy);
    QCOMPARE(original, QStringLiteral("password-in-a-copy"));
    QCOMPARE(copy, QString(32, QChar(0x0001)));
}

void TestDrawing::singleLineLayout()
{
    QTextLayout layout;
    const QFont font(QStringLiteral("Open Sans"), 12);
    const QSize empty = layoutSingleLine(font, &layout, QString(), 200);
    QCOMPARE(empty.width(), 0);
    QTextLayout probe;
    probe.setFont(font);
    probe.beginLayout();
    const QTextLine emptyLine = probe.createLine();
    probe.endLayout();
    // An empty text has no width but keeps the height of a line. The probe measures that with the
    // same font, so the check does not depend on font metrics; the 4 px are added before the cast
    // cuts off the fraction.
    QCOMPARE(empty.height(), int(emptyLine.height() + 4.0));

    const QSize one = layoutSingleLine(font, &layout, QStringLiteral("hello"), 200);
    QVERIFY(one.width() > 0 && one.width() < 200);
    QCOMPARE(layout.lineCount(), 1);

    // Wider text stays on one line of the given width.
    const QSize wide = layoutSingleLine(font, &layout, QString(80, 'w'), 100);
    QCOMPARE(layout.lineCount(), 1);
    QVERIFY(wide.width() <= 100);
    QCOMPARE(wide.height(), one.height());
}

void TestDrawing::multiLineLayout()
{
    QTextLayout layout;
    const QFont font(QStringLiteral("Open Sans"), 12);
    // Entries are handles into layout, so they are usable just as long as it exists and has not
    // been laid out again.
    QList<QTextLine> lines;
    const QSize one = layoutLines(font, &layout, QStringLiteral("short"), 300, lines);
    QCOMPARE(lines.size(), 1);
    const QSize many = layoutLines(font, &layout, QStringLiteral("word ").repeated(40), 120, lines);
    QVERIFY(lines.size() > 3);
    QVERIFY(many.width() <= 120);
    // Every line adds at least the height of the one-line text, so wrapped lines cannot overlap.
    QVERIFY(many.height() >= lines.size() * (one.height()));
    QCOMPARE(qRound(lines.first().y()), 2);
    // Each line starts where the previous one ended plus 4 px.
    for (int i = 1; i < lines.size(); ++i)
        QCOMPARE(int(lines[i].y()), int(lines[i - 1].y() + lines[i - 1].height() + 4));
}

void TestDrawing::avatarCircleSize_data()
{
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<int>("circleHeight");
    QTest::newRow("plain 24 draws 24") << false << 24;
    QTest::newRow("highlighted 24 draws 25") << true << 25;
}

// Column 12 is the middle of a 24 px circle. Pixels with alpha above 128 count as filled, so the
// lowest one is row 23 for a plain avatar and 24 when highlighted; adding 1 turns the row into a
// height.
void TestDrawing::avatarCircleSize()
{
    QFETCH(bool, highlighted);
    QFETCH(int, circleHeight);
    QImage image = transparentImage(40, 40);
    QPainter painter(&image);
    drawInitialsAvatar(&painter, QPointF(0, 0), QStringLiteral("AB"), 24, highlighted);
    painter.end();
    // Centre column: the fill runs from the top to the circle's height.
    const int x = 12;
    int bottom = -1;
    for (int y = 0; y < 40; ++y) {
        if (qAlpha(image.pixel(x, y)) > 128)
            bottom = y;
    }
    QCOMPARE(bottom + 1, circleHeight);
    // Close to the left edge at mid height, where the fill is not covered by the initials. The
    // colour is rebuilt without its alpha before comparing.
    const QRgb fill = image.pixel(3, 12);
    QCOMPARE(qRgb(qRed(fill), qGreen(fill), qBlue(fill)), highlighted ? orange : grey);
}

// Without text the centre shows the bare fill. For the drawn avatar this is 2 + 30 / 2 = 17 in
// both directions, for the made image 15.
void TestDrawing::avatarWithoutText()
{
    QImage image = transparentImage(40, 40);
    QPainter painter(&image);
    drawInitialsAvatar(&painter, QPointF(2, 2), QString(), 30, false);
    painter.end();
    QCOMPARE(image.pixel(17, 17), grey);
    // The caller owns the returned image. The scoped pointer frees it even when a failing check
    // leaves the function early.
    QScopedPointer<QImage> made(makeInitialsAvatar(QString(), 30, true));
    QCOMPARE(made->pixel(15, 15), orange);
}

void TestDrawing::madeAvatar()
{
    QScopedPointer<QImage> avatar(makeInitialsAvatar(QStringLiteral("PB"), 40, false));
    // One pixel more than the 40 asked for, so the last valid index is 40, as used for the corner
    // below.
    QCOMPARE(avatar->size(), QSize(41, 41));
    QCOMPARE(avatar->format(), QImage::Format_ARGB32);
    QCOMPARE(qAlpha(avatar->pixel(0, 0)), 0);
    QCOMPARE(qAlpha(avatar->pixel(40, 40)), 0);
    // White text over the grey circle in the middle.
    bool white = false;
    // Thin strokes are mostly blended with the grey, so one purely white pixel in the middle area
    // is enough, and both loops stop there.
    for (int x = 5; x < 36 && !white; ++x)
        for (int y = 10; y < 31 && !white; ++y)
            white = avatar->pixel(x, y) == qRgb(255, 255, 255);
    QVERIFY(white);
}

// The side is the shorter edge, so 60 by 40 gives 40 by 40. The source format has no alpha, which
// means that the clear corners come from the crop. The pixel at row 1 shows that the circle
// reaches the top edge.
void TestDrawing::circleCropCorners()
{
    QImage source(60, 40, QImage::Format_RGB32);
    source.fill(QColor(20, 120, 200));
    const QImage crop = circleCrop(source);
    QCOMPARE(crop.size(), QSize(40, 40));
    for (const QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 39), QPoint(39, 39)})
        QCOMPARE(qAlpha(crop.pixel(corner)), 0);
    QCOMPARE(crop.pixel(20, 20), qRgb(20, 120, 200));
    QCOMPARE(crop.pixel(20, 1), qRgb(20, 120, 200));
}

void TestDrawing::bubbleTailSide_data()
{
    QTest::addColumn<bool>("tailLeft");
    QTest::newRow("tail left") << true;
    QTest::newRow("tail right") << false;
}

void TestDrawing::bubbleTailSide()
{
    QFETCH(bool, tailLeft);
    const QPainterPath path = bubblePath(40, 10, 240, 110, tailLeft);
    QImage image = transparentImage(300, 130);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::black);
    painter.end();
    // The body is filled; the tail pokes out beyond the bubble's side near
    // the bottom, only on its own side.
    QVERIFY(opaqueAt(image, 140, 60));
    // Looks at the lower rows only and takes the x range without its end. The ranges used below
    // stay clear of columns 39, 240 and 241, so blending along the bubble's sides is not mistaken
    // for a tail.
    auto filledOutside = [&image](int fromX, int toX) {
        for (int y = 90; y < 125; ++y)
            for (int x = fromX; x < toX; ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    return true;
        return false;
    };
    const bool left = filledOutside(0, 39);
    const bool right = filledOutside(242, 300);
    QCOMPARE(left, tailLeft);
    QCOMPARE(right, !tailLeft);
    // The rounded top corners leave their corner pixels empty.
    QVERIFY(!opaqueAt(image, 41, 11));
    QVERIFY(!opaqueAt(image, 239, 11));
}

// A picture already present is returned as the same pointer. imageLoaded staying false shows that
// no loading was attempted.
void TestDrawing::userPictureCached()
{
    PeltoCore::PeltoUser user;
    auto *picture = new QImage(8, 8, QImage::Format_RGB32);
    user.image = picture;
    QCOMPARE(userPicture(&user), picture);
    QVERIFY(!user.imageLoaded);
}

void TestDrawing::userPictureFailureNotRetried()
{
    // No database and no session: reading fails, and the failure is kept.
    PeltoCore::PeltoUser user;
    user.userImageSec = QByteArray("not a sealed picture");
    QVERIFY(!userPicture(&user));
    // Set even though reading failed; this is what stops the next call from trying again.
    QVERIFY(user.imageLoaded);
    // A picture stored meanwhile is not looked at for this object.
    user.userImageSec.clear();
    QVERIFY(!userPicture(&user));
    QVERIFY(!user.image);
}

// The accepted text has 8 characters; 3 and 16 are refused, as is a leading digit, though digits
// further on are allowed.
void TestDrawing::userIdCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "anna2026" << true;
    QTest::newRow("digit first") << "2anna" << false;
    QTest::newRow("too short") << "abc" << false;
    QTest::newRow("too long") << "abcdefghijklmnop" << false;
}

void TestDrawing::userIdCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidUserIdText(text), valid);
}

// Creates the application object before the tests run, which fonts and the palette need.
QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
