/*
 * Measures texts, finds links, builds initials and avatars, outlines bubbles and loads pictures
 * for the widgets that paint them. The layout functions fill a QTextLayout owned by the caller and
 * return the size it takes. The avatar functions share one font rule and one pair of colours,
 * whether they paint directly or into an image. Images and pixmaps carry a device pixel ratio, so
 * positions and sizes given to a painter are logical pixels, while image sizes are physical ones.
 */
#include "peltowidgets/PeltoDrawing.h"

#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPainter>
#include <QPalette>
#include <QSqlQuery>
#include <QTextLine>
#include <QUrl>

#include <cmath>

namespace {

const QColor highlightedAvatar(0xf3, 0x92, 0x00);
const QColor plainAvatar(0x5a, 0x5a, 0x5a);

// Invalid until a colour is set, which linkColour takes as "none chosen".
QColor chosenLinkColour;

// Clears earlier lines first, so one layout object can serve many texts. The wrap mode breaks a
// word that is wider than the line instead of letting it run over the edge.
void prepareLayout(const QFont &font, QTextLayout *layout, const QString &text)
{
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->clearLayout();
    layout->setFont(font);
    layout->setText(text);
    layout->setCacheEnabled(true);
    layout->setTextOption(option);
}

bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Letters and digits beyond ASCII pass too, but a slash, hyphen or comma does not, and one such
// character stops the whole word from being a link.
bool isWwwWordCharacter(QChar c)
{
    return isAsciiAlnum(c) || c == QLatin1Char('.') || (c.unicode() > 127 && c.isLetterOrNumber());
}

// The pixel size of the initials; 0 for an empty text, which draws no text.
int initialsPixelSize(double size, int length)
{
    if (length <= 0)
        return 0;
    // For size 50, two letters give 50 * 0.95 / 2 = 23.75, cut to 23, and one letter gives 30.
    const double factor = length > 1 ? 0.95 : 0.6;
    return int(size * factor / length);
}

QFont initialsFont(double size, int length)
{
    QFont font = QGuiApplication::font();
    font.setFamily(QStringLiteral("Open Sans"));
    if (size < 30)
        font.setWeight(70);
    const int pixels = initialsPixelSize(size, length);
    // Qt refuses a pixel size of 0, so the font then keeps the application's size.
    if (pixels > 0)
        font.setPixelSize(pixels);
    return font;
}

} // namespace

// Only one line is created, so text that does not fit gets no line at all. The width must be set
// before the natural width is read, because it decides where the line breaks.
QSize layoutSingleLine(const QFont &font, QTextLayout *layout, const QString &text, int width)
{
    prepareLayout(font, layout, text);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    QSize result(0, 0);
    if (line.isValid()) {
        line.setLeadingIncluded(false);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        result = QSize(int(line.naturalTextWidth()), int(line.height() + 4.0));
    }
    layout->endLayout();
    return result;
}

// The returned lines are handles into the layout: they are usable only while it lives and until it
// is laid out again.
QSize layoutLines(const QFont &font, QTextLayout *layout, const QString &text, int width,
                  QList<QTextLine> &lines)
{
    lines.clear();
    prepareLayout(font, layout, text);
    layout->beginLayout();
    int y = 2;
    int w = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Each line adds its height and a gap of 4. Two lines of height 16 move y from 2 to 22 to
        // 42, and the returned height is 40.
        y = int(line.height() + 4 + y);
        w = qMax(w, int(line.naturalTextWidth()));
        lines.append(line);
    }
    layout->endLayout();
    return QSize(w, y - 2);
}

// Affects formats made afterwards; ranges already returned by linkFormats hold their own brush and
// keep the old colour.
void setLinkColour(const QColor &colour)
{
    chosenLinkColour = colour;
}

QColor linkColour()
{
    return chosenLinkColour.isValid() ? chosenLinkColour : QGuiApplication::palette().color(QPalette::Link);
}

// Splits the text at white space and tests each word as a whole, so punctuation attached to a word
// is judged with it. The ranges are offsets into this exact text and do not fit a changed one.
QVector<QTextLayout::FormatRange> linkFormats(const QString &text)
{
    static const QString wwwPrefix = QStringLiteral("www.");
    static const QStringList urlPrefixes = {QStringLiteral("ftp://"), QStringLiteral("http://"),
                                            QStringLiteral("https://")};
    QTextCharFormat format;
    format.setProperty(QTextFormat::ForegroundBrush, QBrush(linkColour()));

    QVector<QTextLayout::FormatRange> result;
    const int n = text.length();
    int start = 0;
    while (start < n) {
        if (text.at(start).isSpace()) {
            ++start;
            continue;
        }
        int end = start;
        while (end < n && !text.at(end).isSpace())
            ++end;
        const QString word = text.mid(start, end - start);
        bool isLink = false;
        if (word.startsWith(wwwPrefix, Qt::CaseInsensitive)) {
            isLink = std::all_of(word.cbegin() + wwwPrefix.length(), word.cend(), isWwwWordCharacter);
        } else {
            // No prefix here begins another, so the first match decides and the loop can stop.
            for (const QString &prefix : urlPrefixes) {
                if (word.startsWith(prefix, Qt::CaseInsensitive)) {
                    isLink = QUrl(word, QUrl::StrictMode).isValid();
                    break;
                }
            }
        }
        if (isLink)
            result.append({start, end - start, format});
        start = end;
    }
    return result;
}

// Steps from word to word by searching for spaces. "Red Green Blue" gives "RB" for n = 2, since
// after one initial the search jumps to the last space, and "RGB" for n = 3.
QString initialsFromName(const QString &name, int n)
{
    QString initials;
    if (name.isEmpty() || n <= 0)
        return initials;
    const int lastSpace = name.lastIndexOf(QLatin1Char(' '));
    int i = 0;
    while (i < name.length()) {
        const QChar c = name.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('('))
            break;
        initials.append(c);
        if (initials.length() >= n)
            break;
        // The last initial comes from the last word; the others from the next one.
        const int next = initials.length() == n - 1 ? lastSpace : name.indexOf(QLatin1Char(' '), i);
        // Stops when there is no further word. "Red Blue" with n = 3 reaches B at index 4, the
        // last space is at 3, and the result stays "RB".
        if (next < 0 || next <= i)
            break;
        i = next;
    }
    return initials.toUpper();
}

void drawInitialsAvatar(QPainter *painter, const QPointF &topLeft, const QString &text, double size,
                        bool highlighted)
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF box(topLeft.x(), topLeft.y(), size + 1, size + 1);
    QRectF circle = box;
    // For a plain avatar of size 24 the circle is 24 x 24 instead of 25 x 25.
    if (!highlighted && box.height() == 25)
        circle = QRectF(box.x(), box.y(), box.width() - 1, 24);
    painter->setPen(Qt::NoPen);
    painter->setBrush(highlighted ? highlightedAvatar : plainAvatar);
    painter->drawEllipse(circle);

    if (!text.isEmpty()) {
        painter->setFont(initialsFont(size, text.length()));
        painter->setPen(QColor(QStringLiteral("white")));
        const double pad = size < 30 ? 2 : 1;
        // Starts 2 px higher with the same bottom edge, which lifts the centred text by 1 px; the
        // pad moves it right by half its width.
        QRectF textRect(box.x() + pad, box.y() - 2, box.width() - pad, box.height() + 2);
        if (size < 20) {
            // Moves the left and top edges by half a pixel and leaves the right and bottom edges
            // where they were.
            textRect.translate(-0.5, 0.5);
            textRect.setSize(textRect.size() + QSizeF(0.5, -0.5));
        }
        painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter, text);
    }
    painter->restore();
}

QImage *makeInitialsAvatar(const QString &text, int size, bool highlighted)
{
    // Made at the screen's density, so the avatar stays sharp at its size.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Size 40 at ratio 2 makes 82 x 82 pixels, painted below as 41 x 41 units.
    auto *image = new QImage(QSize(size + 1, size + 1) * ratio, QImage::Format_ARGB32);
    image->setDevicePixelRatio(ratio);
    QPainter painter(image);
    // A new QImage has undefined pixels. Source mode overwrites them with transparency; painting a
    // transparent colour in the normal mode would leave them as they are.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, size + 1, size + 1), QColor(255, 255, 255, 0));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF circle = size + 1 == 25 ? QRectF(0, 0, size, 24) : QRectF(0, 0, size + 1, size + 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlighted ? highlightedAvatar : plainAvatar);
    painter.drawEllipse(circle);

    if (!text.isEmpty()) {
        painter.setFont(initialsFont(size, text.length()));
        painter.setPen(QColor(QStringLiteral("white")));
        const int pad = size < 30 ? 2 : 1;
        // The negative top lifts the text: at size 50 it is centred at y = 23 in a circle centred
        // at 25.5. Up to size 41 the smaller offset is used: at size 40 the centres are 20 and
        // 20.5.
        QRect textRect(QPoint(pad, -5), QPoint(size, size));
        if (size <= 41)
            textRect.setTop(-1);
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter, text);
    }
    return image;
}

// Keeps the top left square of the source, so a wide picture loses its right part and a tall one
// its bottom.
QImage circleCrop(const QImage &source)
{
    const int side = qMin(source.width(), source.height());
    QImage result(side, side, QImage::Format_ARGB32);
    result.setDevicePixelRatio(source.devicePixelRatio());
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(result.rect(), QColor(255, 255, 255, 0));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    // The side is in pixels but the painter counts logical units: a 300 x 200 source at ratio 2
    // has side 200 and a circle 100 wide.
    const qreal logicalSide = side / source.devicePixelRatio();
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, logicalSide, logicalSide));
    painter.setClipPath(clip);
    painter.drawImage(QPointF(0, 0), source);
    painter.end();
    return result;
}

// The picture stays with the user object, so callers must not delete it.
QImage *userPicture(PeltoCore::PeltoUser *user)
{
    return user ? user->picture() : nullptr;
}

// Runs counter-clockwise from the right end of the top right corner, and arcTo joins the pieces
// with straight lines. Each corner is a quarter of a 32-px circle, so its radius is 16.
QPainterPath bubblePath(int left, int top, int right, int bottom, bool tailLeft)
{
    const int L = left, T = top, R = right, B = bottom;
    QPainterPath path;
    path.arcMoveTo(QRectF(R - 32, T, 32, 32), 0);
    path.arcTo(QRectF(R - 32, T, 32, 32), 0, 90);
    path.lineTo(L + 32, T);
    path.arcTo(QRectF(L, T, 32, 32), 90, 90);
    path.lineTo(L, B - 32);
    if (tailLeft) {
        // The first arc bends outwards, the second returns along the underside and the third joins
        // the bottom edge. The tip lies about 8 px left of the left edge and 3 px below the
        // bottom, so the caller must leave room outside the rectangle.
        path.arcTo(QRectF(L - 24, B - 32, 24, 36), 0, -70);
        path.arcTo(QRectF(L - 24, B - 32, 36, 32), 290, 15);
        path.arcTo(QRectF(L, B - 32, 32, 32), 255, 15);
    } else {
        path.arcTo(QRectF(L, B - 32, 32, 32), 180, 90);
    }
    path.lineTo(R - 32, B);
    if (tailLeft) {
        path.arcTo(QRectF(R - 32, B - 32, 32, 32), 270, 90);
    } else {
        // Mirrors the left tail, with the arcs in reverse order because the outline now arrives
        // from the bottom edge.
        path.arcTo(QRectF(R - 32, B - 32, 32, 32), 270, 15);
        path.arcTo(QRectF(R - 12, B - 32, 36, 32), 235, 15);
        path.arcTo(QRectF(R, B - 32, 24, 36), 250, -70);
    }
    path.lineTo(R, T + 32);
    path.closeSubpath();
    return path;
}

// Opens its own painter, so no other painter may be active on the device. Dividing by the ratio
// draws a 200-px image of ratio 2 at 100 units.
void drawImageAt(QPaintDevice *device, const QImage &image, int x, int y)
{
    QPainter painter(device);
    painter.drawImage(QRectF(QPointF(x, y), QSizeF(image.size()) / image.devicePixelRatio()), image);
}

void wipeString(QString &s)
{
    const QChar filler(0x0001);
    // Overwrite in place first: growing may move the text, and the old
    // buffer must not keep it.
    QChar *chars = s.data();
    for (int i = 0; i < s.length(); ++i)
        chars[i] = filler;
    // A wiped string is never empty: 10 characters become 32 and an empty text also becomes 32,
    // while 40 stay 40. Callers cannot use isEmpty() to tell that it was wiped.
    if (s.length() < 32)
        s = QString(32, filler);
}

bool isValidUserIdText(const QString &text)
{
    return PeltoUtil::isValidPeltoId(text);
}

QPixmap loadHiDpiPixmap(const QString &path)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (ratio > 1.0) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const bool hasSuffix = dot > path.lastIndexOf(QLatin1Char('/'));
        const QString atTwo = hasSuffix ? path.left(dot) + QStringLiteral("@2x") + path.mid(dot)
                                        : path + QStringLiteral("@2x");
        QPixmap dense(atTwo);
        if (!dense.isNull()) {
            // The ratio is that of the file, not of the screen, so a 32-px picture takes 16 units
            // even on a screen of ratio 1.5. If the dense file does not load, the plain one is
            // used.
            dense.setDevicePixelRatio(2.0);
            return dense;
        }
    }
    return QPixmap(path);
}
