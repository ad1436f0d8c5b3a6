#pragma once

// Drawing and text helpers shared by the list rows, the message rows and a
// few pages. GUI thread only. They keep no state of their own, apart from the
// link colour the main window sets once; a user's decoded picture is cached on
// the user object.

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <QVector>

class QColor;
class QFont;
class QImage;
class QPaintDevice;
class QPixmap;
class QPainter;
class QTextLine;

namespace PeltoCore {
class PeltoUser;
}

// Lays the text out as one line of the given width; text beyond it is not
// shown. Returns (natural width, line height + 4), or (0, 0) when no line fits.
QSize layoutSingleLine(const QFont &font, QTextLayout *layout, const QString &text, int width);

// Lays the text out in as many lines of the given width as it needs, from
// y = 2, and hands the lines back in `lines`. Returns (widest line, height).
QSize layoutLines(const QFont &font, QTextLayout *layout, const QString &text, int width,
                  QList<QTextLine> &lines);

// The colour links are drawn in; the main window sets it from its plug-in.
// Until then the application palette's link colour is used.
void setLinkColour(const QColor &colour);
QColor linkColour();

// Formats that colour the links of a message text: words starting with
// "www." (letters, digits and dots only), or with "ftp://", "http://" or
// "https://" that QUrl accepts in strict mode.
QVector<QTextLayout::FormatRange> linkFormats(const QString &text);

// Up to n upper-case initials: the first word's and, for the last one, the
// last word's. A "(" ends the name, so a bracketed suffix gives no initial.
QString initialsFromName(const QString &name, int n);

// A filled circle of (size + 1) px at topLeft with the text centred in white;
// orange when highlighted, grey otherwise.
void drawInitialsAvatar(QPainter *painter, const QPointF &topLeft, const QString &text, double size,
                        bool highlighted);
// The same circle alone on a transparent (size + 1) square image. The caller
// owns the result.
QImage *makeInitialsAvatar(const QString &text, int size, bool highlighted);

// The largest centred-at-origin circle of the source, outside transparent.
QImage circleCrop(const QImage &source);

// The user's picture, decrypted from the database at the first call only,
// successful or not. Null when the user has none or it cannot be read.
QImage *userPicture(PeltoCore::PeltoUser *user);

// Outline of a message bubble with 32-px rounded corners and a small tail at
// the bottom left or bottom right.
QPainterPath bubblePath(int left, int top, int right, int bottom, bool tailLeft);

void drawImageAt(QPaintDevice *device, const QImage &image, int x, int y);

// Overwrites every character of a string that held a secret with U+0001; a
// string shorter than 32 characters is grown to 32 so its length tells
// nothing. Other copies sharing the text are not touched.
void wipeString(QString &s);

bool isValidUserIdText(const QString &text);

// A picture of the resources at the screen's pixel density: the "@2x" file
// beside it on a high-density screen (drawn at the 1x size), else the file.
QPixmap loadHiDpiPixmap(const QString &path);
