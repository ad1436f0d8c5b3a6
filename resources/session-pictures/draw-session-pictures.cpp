// Draws the session screen's own pictures at 1x and @2x: the microphone
// frames the record button cycles through while a voice clip is recorded,
// the frames of the video record button, the rail buttons in their three
// states, the settings button's two icons and the expand arrow of a
// collapsed window. Not part of the build; run by hand after a change:
//   g++ -std=c++17 -fPIC draw-session-pictures.cpp -o draw $(pkg-config --cflags --libs Qt5Gui)
//   QT_QPA_PLATFORM=offscreen ./draw <source>/resources
#include "../draw-pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

static const QColor grey("#5a5a5a"), light("#c1c0c2"), accent("#f39200"), hoverTone("#f7b34d"), red("#d0312d");
constexpr int frames = 60;
constexpr double pi = 3.14159265358979;

// 0..1..0 over the cycle of 60 frames.
static qreal pulse(int frame)
{
    return 0.5 - 0.5 * std::cos(2 * pi * frame / frames);
}

// The record button while recording: the white disc with its red rim, a
// microphone in the middle and a red ring that swells and fades.
static Draw microphone(int frame)
{
    return [frame](QPainter &p, QSizeF s) {
        const qreal w = s.width();
        const QPointF c(w / 2, w / 2);
        p.setPen(pen(red, w * 0.05));
        p.setBrush(Qt::white);
        p.drawEllipse(c, w * 0.45, w * 0.45);
        const qreal t = pulse(frame);
        QColor ring = red;
        ring.setAlphaF(0.25 + 0.5 * t);
        p.setPen(pen(ring, w * 0.04));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, w * (0.3 + 0.07 * t), w * (0.3 + 0.07 * t));
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawRoundedRect(QRectF(w * 0.43, w * 0.27, w * 0.14, w * 0.27), w * 0.07, w * 0.07);
        p.setPen(pen(red, w * 0.035));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(w * 0.37, w * 0.33, w * 0.26, w * 0.27), 180 * 16, 180 * 16);
        p.drawLine(QPointF(w * 0.5, w * 0.6), QPointF(w * 0.5, w * 0.68));
        p.drawLine(QPointF(w * 0.42, w * 0.68), QPointF(w * 0.58, w * 0.68));
    };
}

// The video record button while recording: grey rings around a red dot
// that glows, and an orange arc running round once per cycle.
static Draw videoRecording(int frame)
{
    return [frame](QPainter &p, QSizeF s) {
        const qreal w = s.width();
        const QPointF c(w / 2, w / 2);
        p.setPen(pen(grey, w * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, w * 0.42, w * 0.42);
        p.setPen(pen(accent, w * 0.08));
        p.drawArc(QRectF(w * 0.08, w * 0.08, w * 0.84, w * 0.84), 90 * 16 - frame * 6 * 16, 90 * 16);
        const qreal t = pulse(frame);
        p.setPen(Qt::NoPen);
        p.setBrush(red.lighter(100 + int(30 * t)));
        p.drawEllipse(c, w * (0.18 + 0.04 * t), w * (0.18 + 0.04 * t));
    };
}

// Rail pictures: two people, a speech bubble with a plus, a door with an
// arrow leaving it, a cog.
static void friends(QPainter &p, qreal w, QColor c)
{
    p.setPen(Qt::NoPen);
    QColor back = c;
    back.setAlphaF(0.55);
    p.setBrush(back);
    p.drawEllipse(QPointF(w * 0.64, w * 0.33), w * 0.12, w * 0.12);
    p.drawChord(QRectF(w * 0.42, w * 0.5, w * 0.46, w * 0.5), 0, 180 * 16);
    p.setBrush(c);
    p.drawEllipse(QPointF(w * 0.38, w * 0.36), w * 0.14, w * 0.14);
    p.drawChord(QRectF(w * 0.1, w * 0.55, w * 0.56, w * 0.56), 0, 180 * 16);
}

static void newMessage(QPainter &p, qreal w, QColor c)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(w * 0.1, w * 0.16, w * 0.8, w * 0.56), w * 0.12, w * 0.12);
    QPainterPath tail;
    tail.moveTo(w * 0.26, w * 0.7);
    tail.lineTo(w * 0.22, w * 0.88);
    tail.lineTo(w * 0.44, w * 0.7);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(bubble.united(tail));
    p.setPen(pen(Qt::white, w * 0.07));
    p.drawLine(QPointF(w * 0.5, w * 0.3), QPointF(w * 0.5, w * 0.58));
    p.drawLine(QPointF(w * 0.36, w * 0.44), QPointF(w * 0.64, w * 0.44));
}

static void logout(QPainter &p, qreal w, QColor c)
{
    p.setPen(pen(c, w * 0.07));
    p.setBrush(Qt::NoBrush);
    QPainterPath door;
    door.moveTo(w * 0.52, w * 0.3);
    door.lineTo(w * 0.52, w * 0.16);
    door.lineTo(w * 0.16, w * 0.16);
    door.lineTo(w * 0.16, w * 0.84);
    door.lineTo(w * 0.52, w * 0.84);
    door.lineTo(w * 0.52, w * 0.7);
    p.drawPath(door);
    p.drawLine(QPointF(w * 0.36, w * 0.5), QPointF(w * 0.86, w * 0.5));
    p.drawLine(QPointF(w * 0.72, w * 0.36), QPointF(w * 0.86, w * 0.5));
    p.drawLine(QPointF(w * 0.72, w * 0.64), QPointF(w * 0.86, w * 0.5));
}

static void cog(QPainter &p, qreal w, QColor c)
{
    const QPointF centre(w / 2, w / 2);
    QPainterPath wheel;
    wheel.addEllipse(centre, w * 0.28, w * 0.28);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-w * 0.07, -w * 0.4, w * 0.14, w * 0.16), w * 0.02, w * 0.02);
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(i * 45);
        wheel = wheel.united(turn.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(centre, w * 0.12, w * 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(wheel.subtracted(hole));
}

static Draw rail(void (*shape)(QPainter &, qreal, QColor), QColor c)
{
    return [shape, c](QPainter &p, QSizeF s) { shape(p, s.width(), c); };
}

// Two chevrons pointing right, the mirror of the collapse arrow.
static void expandArrow(QPainter &p, QSizeF s)
{
    const qreal w = s.width();
    p.setPen(pen(grey, w * 0.1));
    for (qreal x : {0.22, 0.5}) {
        p.drawLine(QPointF(w * x, w * 0.25), QPointF(w * (x + 0.25), w * 0.5));
        p.drawLine(QPointF(w * (x + 0.25), w * 0.5), QPointF(w * x, w * 0.75));
    }
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(root + "/animate");
    QDir().mkpath(root + "/hidpi");
    for (int j = 0; j < frames; ++j) {
        save(root + QString::asprintf("/animate/mic_anim3_slow_%04d_Layer-%d", j, frames - j), QSize(40, 40),
             microphone(j));
        save(root + QString::asprintf("/animate/rec_anim3_slow_%04d_Layer-%d", j, frames - j), QSize(32, 32),
             videoRecording(j));
    }
    const struct
    {
        const char *name;
        void (*shape)(QPainter &, qreal, QColor);
    } buttons[] = {{"friends", friends}, {"new_message", newMessage}, {"logout", logout}, {"settings", cog}};
    for (const auto &button : buttons) {
        const QString base = root + "/hidpi/" + button.name;
        save(base + "_default", QSize(36, 36), rail(button.shape, grey));
        save(base + "_selected", QSize(36, 36), rail(button.shape, accent));
        save(base + "_hover", QSize(36, 36), rail(button.shape, hoverTone));
    }
    save(root + "/hidpi/desktop_controls_settings_on", QSize(36, 36), rail(cog, accent));
    save(root + "/hidpi/desktop_controls_settings_off", QSize(36, 36), rail(cog, grey));
    save(root + "/hidpi/expand_arrow", QSize(16, 16), expandArrow);
    return 0;
}
