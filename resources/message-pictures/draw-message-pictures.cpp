// Draws the pictures of the message list and the attachment slots (our own)
// into resources/images, resources/hidpi and resources/animate at 1x and @2x:
// lock, warning, attachment kinds, the play mark, the key-verification
// buttons, the explosion frames and the voice-clip playback frames. Not part
// of the build; run by hand after a change:
//   g++ -std=c++17 -fPIC draw-message-pictures.cpp -o draw $(pkg-config --cflags --libs Qt5Gui)
//   QT_QPA_PLATFORM=offscreen ./draw <source>/resources
#include "../draw-pictures.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>
#include <functional>

// The palette shared by the draw functions below; light serves as the colour of the unlit waves in
// playback.
static const QColor grey("#5a5a5a"), light("#c1c0c2"), accent("#f39200"), dark("#3c3c3c"), green("#3aa655"),
    red("#d0312d");

// Each measure is a fraction of the width and the height is not read, so the picture expects a
// square canvas.
static void lock(QPainter &p, QSizeF s)
{
    const qreal w = s.width();
    p.setPen(pen(grey, w * 0.09));
    p.setBrush(Qt::NoBrush);
    // Qt takes arc angles in sixteenths of a degree, counterclockwise from three o'clock, so 0 and
    // 180 * 16 give the upper half. The arc's box is centred at 0.35 of the width, where the two
    // legs below begin.
    p.drawArc(QRectF(w * 0.28, w * 0.1, w * 0.44, w * 0.5), 0, 180 * 16);
    p.drawLine(QPointF(w * 0.28, w * 0.35), QPointF(w * 0.28, w * 0.45));
    p.drawLine(QPointF(w * 0.72, w * 0.35), QPointF(w * 0.72, w * 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // The body starts at 0.42 and the legs end at 0.45, so it has to be drawn after them to cover
    // their ends.
    p.drawRoundedRect(QRectF(w * 0.16, w * 0.42, w * 0.68, w * 0.5), w * 0.08, w * 0.08);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(w * 0.5, w * 0.62), w * 0.07, w * 0.07);
    p.drawRect(QRectF(w * 0.47, w * 0.64, w * 0.06, w * 0.15));
}

static void warning(QPainter &p, QSizeF s)
{
    const qreal w = s.width();
    QPainterPath tri;
    tri.moveTo(w * 0.5, w * 0.06);
    tri.lineTo(w * 0.97, w * 0.92);
    tri.lineTo(w * 0.03, w * 0.92);
    tri.closeSubpath();
    // The outline has the fill's colour and so enlarges the triangle by half the pen, 0.03 of the
    // width on each side.
    p.setPen(pen(accent, w * 0.06));
    p.setBrush(accent);
    p.drawPath(tri);
    p.setPen(pen(Qt::white, w * 0.12));
    p.drawLine(QPointF(w * 0.5, w * 0.36), QPointF(w * 0.5, w * 0.6));
    // A point is drawn as a dot as wide as the pen, here 0.12 * 16 = 1.92 units on the 16-unit
    // canvas.
    p.drawPoint(QPointF(w * 0.5, w * 0.78));
}

// Uses fixed units, not fractions. Half of the 1.6 pen falls outside the rectangle, and the inset
// of 1.5 leaves room for it: the outer edge of the line lies at 0.7.
static void frameBox(QPainter &p, QSizeF s, QColor c)
{
    p.setPen(pen(c, 1.6));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5, 1.5, s.width() - 3, s.height() - 3), 4, 4);
}

static void picture(QPainter &p, QSizeF s)
{
    frameBox(p, s, grey);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(s.width() * 0.68, s.height() * 0.33), 2.6, 2.6);
    QPainterPath hill;
    // The hills stand on a base 5 units above the canvas bottom, which keeps them inside the frame
    // drawn by frameBox.
    hill.moveTo(4, s.height() - 5);
    hill.lineTo(s.width() * 0.38, s.height() * 0.42);
    hill.lineTo(s.width() * 0.6, s.height() * 0.7);
    hill.lineTo(s.width() * 0.72, s.height() * 0.56);
    hill.lineTo(s.width() - 4, s.height() - 5);
    hill.closeSubpath();
    p.setBrush(grey);
    p.drawPath(hill);
}

static void video(QPainter &p, QSizeF s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // At 28 units the body is 18.48 wide and ends at 19.48, just short of the lens tip at 19.6.
    // Changing one factor without the other opens a gap or makes them overlap.
    p.drawRoundedRect(QRectF(1, 5, s.width() * 0.66, s.height() - 10), 4, 4);
    QPainterPath lens;
    lens.moveTo(s.width() * 0.7, s.height() * 0.5);
    lens.lineTo(s.width() - 1, s.height() * 0.25);
    lens.lineTo(s.width() - 1, s.height() * 0.75);
    lens.closeSubpath();
    p.drawPath(lens);
}

static void generic(QPainter &p, QSizeF s)
{
    const qreal w = s.width(), h = s.height();
    QPainterPath page;
    page.moveTo(w * 0.2, 2);
    page.lineTo(w * 0.62, 2);
    page.lineTo(w * 0.82, h * 0.25);
    page.lineTo(w * 0.82, h - 2);
    page.lineTo(w * 0.2, h - 2);
    page.closeSubpath();
    p.setPen(pen(grey, 1.6));
    p.setBrush(Qt::white);
    p.drawPath(page);
    // These two lines close the cut corner into a triangle, which reads as a folded page corner.
    p.drawLine(QPointF(w * 0.62, 2), QPointF(w * 0.62, h * 0.25));
    p.drawLine(QPointF(w * 0.62, h * 0.25), QPointF(w * 0.82, h * 0.25));
    p.setPen(pen(accent, 1.6));
    for (qreal y : {0.45, 0.6, 0.75})
        p.drawLine(QPointF(w * 0.32, h * y), QPointF(w * 0.7, h * y));
}

static void playMark(QPainter &p, QSizeF s)
{
    const qreal w = s.width();
    p.setPen(Qt::NoPen);
    // Alpha 150 of 255 makes the disc about 59% opaque.
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawEllipse(QRectF(0.5, 0.5, w - 1, w - 1));
    QPainterPath tri;
    // The corners average to x = 0.503, so the triangle's centre of mass sits on the disc's centre
    // although its box, from 0.38 to 0.75, lies to the right.
    tri.moveTo(w * 0.38, w * 0.27);
    tri.lineTo(w * 0.75, w * 0.5);
    tri.lineTo(w * 0.38, w * 0.73);
    tri.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(tri);
}

static Draw verifyButton(bool accept)
{
    // The flag is captured by value because the returned function runs after this call has ended.
    return [accept](QPainter &p, QSizeF s) {
        const qreal w = s.width();
        p.setPen(Qt::NoPen);
        p.setBrush(accept ? green : red);
        p.drawEllipse(QRectF(1, 1, w - 2, w - 2));
        p.setPen(pen(Qt::white, w * 0.1));
        if (accept) {
            p.drawLine(QPointF(w * 0.28, w * 0.52), QPointF(w * 0.44, w * 0.68));
            p.drawLine(QPointF(w * 0.44, w * 0.68), QPointF(w * 0.73, w * 0.34));
        } else {
            p.drawLine(QPointF(w * 0.33, w * 0.33), QPointF(w * 0.67, w * 0.67));
            p.drawLine(QPointF(w * 0.67, w * 0.33), QPointF(w * 0.33, w * 0.67));
        }
    };
}

// Frame 3..16 of a burst: a flash that grows, then sparks flying out and fading.
static Draw explosion(int frame)
{
    return [frame](QPainter &p, QSizeF s) {
        // Maps the frame to 0..1: frame 3 gives 0, frame 9 gives 0.46 and frame 16 gives 1. A
        // frame past 16 would make the flash's alpha negative.
        const qreal t = (frame - 3) / 13.0;
        const QPointF c(s.width() / 2, s.height() / 2);
        const qreal r = s.width() / 2;
        QRadialGradient flash(c, r * (0.3 + 0.7 * t));
        const int alpha = int(230 * (1.0 - t));
        flash.setColorAt(0, QColor(255, 245, 200, alpha));
        flash.setColorAt(0.5, QColor(243, 146, 0, alpha));
        // The last stop is transparent and the gradient carries it on outward, so the full-size
        // ellipse shows nothing beyond the flash's own radius, 0.3 r in frame 3 and r in frame 16.
        flash.setColorAt(1, QColor(243, 146, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(flash);
        p.drawEllipse(c, r, r);
        // The fixed seed gives spark i the same angle and speed in each frame. With a varying
        // seed, or a changed order of the draws in the loop, the sparks would jump about instead
        // of flying outward.
        QRandomGenerator gen(7);
        for (int i = 0; i < 18; ++i) {
            const qreal angle = gen.bounded(6.2832);
            const qreal speed = 0.45 + gen.bounded(0.55);
            // A spark starts at 15% of its full distance. For r = 32 and speed 0.5 it moves from
            // 2.4 in frame 3 to 16 in frame 16.
            const qreal d = r * speed * (0.15 + 0.85 * t);
            const QPointF at = c + QPointF(std::cos(angle) * d, std::sin(angle) * d);
            const qreal size = r * 0.09 * (1.0 - 0.6 * t);
            // A factor of 100 leaves the colour as it is, and 140 in the last frame is the
            // lightest. Every third spark is dark.
            p.setBrush(QColor(i % 3 == 0 ? dark : accent).lighter(100 + int(40 * t)));
            p.setOpacity(1.0 - 0.8 * t);
            p.drawRect(QRectF(at.x() - size, at.y() - size, 2 * size, 2 * size));
        }
        // Opacity stays set on the painter, so the sparks' fading is undone before the painter
        // goes back to the caller.
        p.setOpacity(1.0);
    };
}

// Frame j of 60: the speaker with waves that light up one after another.
static Draw playback(int frame)
{
    return [frame](QPainter &p, QSizeF s) {
        const qreal w = s.width();
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        QPainterPath speaker;
        speaker.moveTo(w * 0.08, w * 0.38);
        speaker.lineTo(w * 0.25, w * 0.38);
        speaker.lineTo(w * 0.46, w * 0.18);
        speaker.lineTo(w * 0.46, w * 0.82);
        speaker.lineTo(w * 0.25, w * 0.62);
        speaker.lineTo(w * 0.08, w * 0.62);
        speaker.closeSubpath();
        p.drawPath(speaker);
        // Frames 0 to 9 light no wave, 10 to 19 one, 20 to 29 two and 30 to 39 all three; the
        // count restarts at frame 40.
        const int lit = (frame / 10) % 4;
        for (int i = 0; i < 3; ++i) {
            p.setPen(pen(i < lit ? accent : light, w * 0.07));
            // The radii are 0.14, 0.26 and 0.38 of the width around the speaker's front edge. Each
            // arc spans 50 degrees to either side of three o'clock.
            const qreal rr = w * (0.14 + 0.12 * i);
            p.drawArc(QRectF(w * 0.46 - rr, w * 0.5 - rr, 2 * rr, 2 * rr), -50 * 16, 100 * 16);
        }
    };
}

int main(int argc, char **argv)
{
    // Qt removes the options it knows, such as -platform, from argc and argv here, so this comes
    // before argv[1] is read as the root.
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(root + "/animate");
    save(root + "/images/pelto_locked", QSize(40, 40), lock);
    save(root + "/images/pelto_warning", QSize(16, 16), warning);
    save(root + "/images/attached_picture", QSize(28, 28), picture);
    save(root + "/images/attached_video", QSize(28, 28), video);
    save(root + "/images/attached_generic", QSize(28, 28), generic);
    save(root + "/images/play_button_16", QSize(16, 16), playMark);
    save(root + "/hidpi/verify_accept.png", QSize(32, 32), verifyButton(true));
    save(root + "/hidpi/verify_cancel.png", QSize(32, 32), verifyButton(false));
    // The bounds must match the range that explosion maps to 0..1.
    for (int i = 3; i <= 16; ++i)
        save(root + QString::asprintf("/animate/box_explosion_%05d", i), QSize(64, 64), explosion(i));
    // The layer number counts down while the frame counts up: frame 0 is 0000_Layer-60 and frame
    // 59 is 0059_Layer-1.
    for (int j = 0; j < 60; ++j)
        save(root + QString::asprintf("/animate/audio_anim3_slow_%04d_Layer-%d", j, 60 - j), QSize(24, 24),
             playback(j));
    return 0;
}
