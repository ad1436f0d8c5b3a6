// Draws the pictures of the designer forms (our own) into resources/hidpi and
// resources/images at 1x and @2x. Not part of the build; run by hand after a
// change:
//   g++ -std=c++17 -fPIC draw-form-pictures.cpp -o draw $(pkg-config --cflags --libs Qt5Gui)
//   QT_QPA_PLATFORM=offscreen ./draw <source>/resources
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QFont>
#include <QDir>
#include <functional>
#include <cmath>

// Pictures of one control often differ by colour alone, such as chat in grey and chat_hover in
// accent, so a change here reaches all the pictures that use the colour.
static const QColor grey("#5a5a5a"), light("#b4b4b4"), accent("#f39200"), dark("#3c3c3c"), green("#3aa655"), red("#d0312d");
using Draw = std::function<void(QPainter &, QSizeF)>;

// Runs the same drawing twice. The painter is scaled, so d works in 1x units both times: for {24,
// 24} the second image has 48 x 48 pixels, but d still sees 24 x 24 and a pen of width 2 covers 4
// pixels. The drawing is redone as vectors, not enlarged from the small image.
static void save(const QString &path, QSize size, const Draw &d)
{
    for (int scale : {1, 2}) {
        QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents; without the fill, leftover memory would show
        // wherever d paints nothing.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        d(p, QSizeF(size));
        // Painting has to be finished before the image is written.
        p.end();
        QString out = path;
        if (scale == 2) {
            int dot = out.lastIndexOf(".png");
            out = dot > 0 ? out.left(dot) + "@2x.png" : out + "@2x.png";
        }
        if (!out.endsWith(".png")) out += ".png";
        img.save(out);
    }
}
// Round caps also matter for drawPoint(): with them a single point comes out as a round dot as
// wide as the pen, which the info and notification pictures rely on.
static QPen pen(QColor c, qreal w) { QPen p(c, w); p.setCapStyle(Qt::RoundCap); p.setJoinStyle(Qt::RoundJoin); return p; }

static Draw cross(QColor c, qreal w, qreal inset) {
    return [=](QPainter &p, QSizeF s) { p.setPen(pen(c, w)); p.drawLine(QPointF(inset, inset), QPointF(s.width()-inset, s.height()-inset));
        p.drawLine(QPointF(s.width()-inset, inset), QPointF(inset, s.height()-inset)); };
}
// An invalid QColor() switches off the ring or the fill. inner is drawn last, on top of the disc,
// and gets the circle's rectangle; the ring's pen and brush are still set then, so it has to
// choose its own. The inset of 1 leaves room for the 1.5 wide ring: at 24 units its outer edge
// lies at 23.75.
static Draw circleGlyph(QColor ring, QColor fill, std::function<void(QPainter&, QRectF)> inner) {
    return [=](QPainter &p, QSizeF s) { QRectF r(1, 1, s.width()-2, s.height()-2); p.setPen(ring.isValid() ? pen(ring, 1.5) : Qt::NoPen);
        p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush); p.drawEllipse(r); inner(p, r); };
}
// Three points given as fractions of r. In a 24 unit picture r is 22 wide and starts at 1, so the
// stroke runs from (7.16, 12.44) down to (10.68, 15.96) and up to (17.28, 8.48). NoBrush keeps the
// open path from being filled as a triangle.
static void tick(QPainter &p, QRectF r, QColor c, qreal w) {
    QPainterPath path; path.moveTo(r.left()+r.width()*0.28, r.top()+r.height()*0.52); path.lineTo(r.left()+r.width()*0.44, r.top()+r.height()*0.68);
    path.lineTo(r.left()+r.width()*0.74, r.top()+r.height()*0.34); p.setPen(pen(c, w)); p.setBrush(Qt::NoBrush); p.drawPath(path);
}
// Meant for 48 x 48: the pill then spans x 13 to 45 and y 15 to 33. The knob is 14 wide with a
// margin of 2, so it covers x 29 to 43 when on and 15 to 29 when off.
static Draw toggle(bool on, bool focus) {
    return [=](QPainter &p, QSizeF s) {
        // The switch sits right of centre: the login rules pull the indicator 10 px to the left.
        QRectF pill(13, s.height()/2-9, 32, 18);
        // The focus ring is drawn first, under the pill, and 2 units outside it. Its right edge is
        // at 47 and half its pen adds 1, which just fits the 48 units; a wider ring would be cut
        // off.
        if (focus) { p.setPen(pen(QColor("#b8b8b8"), 2)); p.setBrush(Qt::NoBrush); p.drawRoundedRect(pill.adjusted(-2,-2,2,2), 11, 11); }
        p.setPen(Qt::NoPen); p.setBrush(on ? accent : QColor("#d6d6d6")); p.drawRoundedRect(pill, 9, 9);
        p.setBrush(Qt::white); qreal x = on ? pill.right()-16 : pill.left()+2; p.drawEllipse(QRectF(x, pill.top()+2, 14, 14));
    };
}
static Draw text(QString t, QColor c, int px, bool bold = false) {
    return [=](QPainter &p, QSizeF s) { QFont f("DejaVu Sans"); f.setPixelSize(px); f.setBold(bold); p.setFont(f); p.setPen(c);
        p.drawText(QRectF(QPointF(0,0), s), Qt::AlignCenter, t); };
}
// All sizes come from the height of r, whose width is not used, and the shape is symmetric about
// the vertical centre.
static void speaker(QPainter &p, QRectF r, QColor c) {
    QPainterPath path; qreal x = r.left(), y = r.center().y(), h = r.height();
    path.moveTo(x, y-h*0.15); path.lineTo(x+h*0.22, y-h*0.15); path.lineTo(x+h*0.45, y-h*0.38); path.lineTo(x+h*0.45, y+h*0.38);
    path.lineTo(x+h*0.22, y+h*0.15); path.lineTo(x, y+h*0.15); path.closeSubpath();
    p.setPen(Qt::NoPen); p.setBrush(c); p.drawPath(path);
    p.setPen(pen(c, 1.5)); p.setBrush(Qt::NoBrush);
    // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock. Both
    // waves start at -50 degrees and sweep 100, so they open to the right.
    p.drawArc(QRectF(x+h*0.3, y-h*0.3, h*0.6, h*0.6), -50*16, 100*16);
    p.drawArc(QRectF(x+h*0.2, y-h*0.45, h*0.9, h*0.9), -50*16, 100*16);
}
// hand is the length of the horizontal hand as a fraction of the width of r, measured from the
// centre; 0.5 would reach the rim. The upright hand is fixed at 0.28 of the height.
static void clockFace(QPainter &p, QRectF r, QColor c, qreal hand) {
    p.setPen(pen(c, 1.5)); p.setBrush(Qt::NoBrush); p.drawEllipse(r);
    QPointF ctr = r.center(); p.drawLine(ctr, QPointF(ctr.x(), r.top()+r.height()*0.22));
    p.drawLine(ctr, QPointF(ctr.x()+r.width()*hand, ctr.y()));
}
static void camera(QPainter &p, QRectF r, QColor c) {
    p.setPen(pen(c, 1.6)); p.setBrush(Qt::NoBrush);
    // The body covers 30 to 80 percent of the height, and the small box drawn next covers 20 to
    // 30, so it stands exactly on the body's top edge.
    QRectF body(r.left()+r.width()*0.1, r.top()+r.height()*0.3, r.width()*0.8, r.height()*0.5); p.drawRoundedRect(body, 2, 2);
    p.drawRect(QRectF(r.left()+r.width()*0.36, r.top()+r.height()*0.2, r.width()*0.28, r.height()*0.1));
    // Both sides of the lens come from the width, which keeps it round when r is not square. It is
    // centred on the body, not on r.
    p.drawEllipse(QRectF(r.center().x()-r.width()*0.14, body.center().y()-r.width()*0.14, r.width()*0.28, r.width()*0.28));
}
static void key(QPainter &p, QRectF r, QColor c) {
    p.setPen(pen(c, 2)); p.setBrush(Qt::NoBrush); qreal d = r.width()*0.36;
    p.drawEllipse(QRectF(r.left()+r.width()*0.12, r.center().y()-d/2, d, d));
    // The shaft starts at the ring's right edge. For the 24 unit square from action(), which
    // starts at x 4, the ring spans 6.88 to 15.52 and the shaft runs on to 25.6. The two teeth
    // hang from it near that end.
    qreal x0 = r.left()+r.width()*0.12+d, y = r.center().y(); p.drawLine(QPointF(x0, y), QPointF(r.right()-r.width()*0.1, y));
    p.drawLine(QPointF(r.right()-r.width()*0.14, y), QPointF(r.right()-r.width()*0.14, y+r.height()*0.14));
    p.drawLine(QPointF(r.right()-r.width()*0.28, y), QPointF(r.right()-r.width()*0.28, y+r.height()*0.12));
}
static void star(QPainter &p, QRectF r, QColor c, bool filled) {
    QPainterPath path; QPointF ctr = r.center(); qreal R = r.width()/2, rr = R*0.45;
    // Ten points, 36 degrees apart, alternate between the outer radius R and the inner radius rr.
    // Point 0 lies at 90 degrees, the top tip; sin is subtracted because y grows downwards. With a
    // 24 wide r the radii are 12 and 5.4.
    for (int i = 0; i < 10; ++i) { qreal a = M_PI/2 + i*M_PI/5; qreal rad = i%2 ? rr : R;
        QPointF pt(ctr.x()+rad*std::cos(a), ctr.y()-rad*std::sin(a)); if (!i) path.moveTo(pt); else path.lineTo(pt); }
    path.closeSubpath(); p.setPen(pen(c, 1.5)); p.setBrush(filled ? QBrush(c) : Qt::NoBrush); p.drawPath(path);
}
static void bubble(QPainter &p, QRectF r, QColor c) {
    QPainterPath path; QRectF b(r.left(), r.top(), r.width(), r.height()*0.72); path.addRoundedRect(b, 5, 5);
    // The tail starts 1 unit inside the box so that the two shapes overlap. united() then merges
    // them into one outline, with no line across the joint.
    QPainterPath tail; tail.moveTo(b.left()+b.width()*0.25, b.bottom()-1); tail.lineTo(b.left()+b.width()*0.2, r.bottom()); tail.lineTo(b.left()+b.width()*0.45, b.bottom()-1);
    path = path.united(tail); p.setPen(pen(c, 1.6)); p.setBrush(Qt::NoBrush); p.drawPath(path);
}
static void bin(QPainter &p, QRectF r, QColor c) {
    p.setPen(pen(c, 1.6)); p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(r.left(), r.top()+r.height()*0.18), QPointF(r.right(), r.top()+r.height()*0.18));
    p.drawRect(QRectF(r.left()+r.width()*0.38, r.top(), r.width()*0.24, r.height()*0.18));
    // The body narrows from an inset of 12 percent at the lid to 20 percent at the bottom. The
    // path stays open at the top, where the lid line already closes it.
    QPainterPath body; body.moveTo(r.left()+r.width()*0.12, r.top()+r.height()*0.18); body.lineTo(r.left()+r.width()*0.2, r.bottom());
    body.lineTo(r.right()-r.width()*0.2, r.bottom()); body.lineTo(r.right()-r.width()*0.12, r.top()+r.height()*0.18); p.drawPath(body);
}
static void blockSign(QPainter &p, QRectF r, QColor c) {
    p.setPen(pen(c, 2)); p.setBrush(Qt::NoBrush); p.drawEllipse(r);
    // 0.7071 is the sine and cosine of 45 degrees, so both ends of the bar lie on the circle: a
    // radius of 12 gives k = 8.49. This holds only while r is square.
    qreal k = r.width()*0.5*0.7071; p.drawLine(QPointF(r.center().x()-k, r.center().y()-k), QPointF(r.center().x()+k, r.center().y()+k));
}
static void person(QPainter &p, QRectF r, QColor c) {
    p.setPen(Qt::NoPen); p.setBrush(c);
    p.drawEllipse(QRectF(r.center().x()-r.width()*0.18, r.top()+r.height()*0.08, r.width()*0.36, r.width()*0.36));
    // The span of 180 degrees draws only the upper half of the ellipse. Its rectangle reaches
    // below r, but the flat edge lies at 0.52 + 0.45 = 0.97 of the height and stays inside.
    p.drawChord(QRectF(r.left()+r.width()*0.12, r.top()+r.height()*0.52, r.width()*0.76, r.height()*0.9), 0, 180*16);
}
// 32 x 32 action pictures sit at the top of their tool buttons.
static Draw action(std::function<void(QPainter&, QRectF, QColor)> f, QColor c) {
    // A 32 x 32 picture gives f the square from (4, 2) to (28, 26), leaving 6 units free below and
    // 2 above. f and c are captured by value because they are gone by the time save() runs the
    // returned function.
    return [=](QPainter &p, QSizeF s) { f(p, QRectF(4, 2, s.width()-8, s.height()-8), c); };
}

int main(int argc, char **argv)
{
    // Has to exist before the first text is drawn, since Qt's fonts need a running
    // QGuiApplication.
    QGuiApplication app(argc, argv);
    const QString res = argv[1];
    const QString H = res + "/hidpi/", I = res + "/images/";
    // QImage::save() does not create folders, so both must be there before the first picture.
    QDir().mkpath(H); QDir().mkpath(I);

    save(H + "proxy_settings.png", {22, 22}, [](QPainter &p, QSizeF) {
        p.setPen(Qt::NoPen); p.setBrush(grey);
        // Each tooth is the same upright rectangle turned by a further 45 degrees about (11, 11);
        // save() and restore() keep the turns from adding up. The teeth reach in to radius 5 and
        // the disc out to 7, so they join without a gap. The hub is painted white, not left
        // transparent.
        for (int i = 0; i < 8; ++i) { p.save(); p.translate(11, 11); p.rotate(i*45); p.drawRect(QRectF(-2, -10, 4, 5)); p.restore(); }
        p.drawEllipse(QRectF(4, 4, 14, 14)); p.setBrush(Qt::white); p.drawEllipse(QRectF(8, 8, 6, 6)); });
    // Everything follows from h, the side of the square mark. logo(72) in a picture 80 high puts
    // the mark at y 4, its letter at 44 pixels, and the word at 43 pixels starting at x 86.4.
    auto logo = [](qreal h) { return [h](QPainter &p, QSizeF s) {
        QRectF mark(0, (s.height()-h)/2, h, h); p.setPen(Qt::NoPen); p.setBrush(accent); p.drawRoundedRect(mark, h*0.22, h*0.22);
        QFont f("DejaVu Sans"); f.setPixelSize(int(h*0.62)); f.setBold(true); p.setFont(f); p.setPen(Qt::white);
        // The painter keeps its own copy of the font, so each change to f needs another setFont().
        p.drawText(mark, Qt::AlignCenter, "P"); f.setBold(false); f.setPixelSize(int(h*0.6)); p.setFont(f); p.setPen(dark);
        p.drawText(QRectF(h*1.2, 0, s.width()-h*1.2, s.height()), Qt::AlignVCenter|Qt::AlignLeft, "pelto"); }; };
    save(H + "create_acct_logo.png", {150, 44}, logo(40));
    save(H + "initial_logo.png", {260, 80}, logo(72));
    // The first colour is the ring, the second the fill: the unchecked picture has only a ring,
    // the checked one only a green disc.
    save(H + "check_off.png", {24, 24}, circleGlyph(QColor("#cfcfcf"), QColor(), [](QPainter &p, QRectF r) { tick(p, r, QColor("#cfcfcf"), 2); }));
    save(H + "check_on.png", {24, 24}, circleGlyph(QColor(), green, [](QPainter &p, QRectF r) { tick(p, r, Qt::white, 2.2); }));
    save(H + "info.png", {16, 16}, circleGlyph(grey, QColor(), [](QPainter &p, QRectF r) {
        p.setPen(pen(grey, 1.6)); p.drawLine(QPointF(r.center().x(), r.top()+r.height()*0.45), QPointF(r.center().x(), r.bottom()-r.height()*0.2));
        p.drawPoint(QPointF(r.center().x(), r.top()+r.height()*0.25)); }));
    save(H + "map_bg", {780, 680}, [](QPainter &p, QSizeF s) {
        p.fillRect(QRectF(QPointF(0,0), s), Qt::white); p.setPen(Qt::NoPen); p.setBrush(QColor("#f1f1f1"));
        // a quiet dotted globe behind the form
        QPointF c(s.width()/2, s.height()/2); qreal R = 300;
        // A grid with steps of 12 units, cut to a circle of radius 300 about the picture's centre.
        for (qreal y = -R; y <= R; y += 12) for (qreal x = -R; x <= R; x += 12) {
            if (x*x + y*y > R*R) continue;
            // x is turned into a longitude, so the stripes crowd together towards the rim as on a
            // globe. The + 1 keeps the divisor above zero at the poles, where y is 300 or -300.
            // Half of each 2.2 wide band stays empty: at y 0, x 0 gives 0 and is skipped, while x
            // 60 gives about 1.41 and gets a dot. The y term makes the stripes lean.
            qreal lon = std::asin(x / std::sqrt(R*R - y*y + 1)); if (std::fmod(std::fabs(lon*7 + y*0.013), 2.2) < 1.1) continue;
            p.drawEllipse(QRectF(c.x()+x-2, c.y()+y-2, 4, 4)); } });
    save(H + "toggle_on", {48, 48}, toggle(true, false));
    save(H + "toggle_off", {48, 48}, toggle(false, false));
    save(H + "toggle_on_focus", {48, 48}, toggle(true, true));
    save(H + "toggle_off_focus", {48, 48}, toggle(false, true));
    save(H + "contract_arrow.png", {16, 16}, [](QPainter &p, QSizeF) { p.setPen(pen(grey, 1.6));
        p.drawPolyline(QPolygonF({QPointF(8, 3), QPointF(3, 8), QPointF(8, 13)})); p.drawPolyline(QPolygonF({QPointF(13, 3), QPointF(8, 8), QPointF(13, 13)})); });
    // The circle spans 1 to 31, so insets of 10 put the white cross between 11 and 21, centred on
    // 16.
    save(H + "x_image2.png", {32, 32}, circleGlyph(QColor(), red, [](QPainter &p, QRectF r) { p.setPen(pen(Qt::white, 2.4));
        p.drawLine(r.topLeft()+QPointF(10,10), r.bottomRight()-QPointF(10,10)); p.drawLine(QPointF(r.right()-10, r.top()+10), QPointF(r.left()+10, r.bottom()-10)); }));
    save(H + "text_size.png", {32, 32}, [](QPainter &p, QSizeF) { QFont f("DejaVu Sans"); f.setPixelSize(11); p.setFont(f); p.setPen(grey);
        // AlignBottom includes the descent, which is deeper for the larger font. The large
        // letter's box therefore ends a little lower, at 27 against 26.
        p.drawText(QRectF(4, 10, 10, 16), Qt::AlignBottom, "A"); f.setPixelSize(19); p.setFont(f); p.drawText(QRectF(13, 5, 16, 22), Qt::AlignBottom, "A"); });
    // Same geometry as text_size.png in the accent colour. Change both together, or the letters
    // will jump when one picture replaces the other.
    save(H + "text_size_pressed.png", {32, 32}, [](QPainter &p, QSizeF) { QFont f("DejaVu Sans"); f.setPixelSize(11); p.setFont(f); p.setPen(accent);
        p.drawText(QRectF(4, 10, 10, 16), Qt::AlignBottom, "A"); f.setPixelSize(19); p.setFont(f); p.drawText(QRectF(13, 5, 16, 22), Qt::AlignBottom, "A"); });
    // The arc starts at 60 degrees and sweeps 280 counter-clockwise, leaving a gap of 80 degrees
    // on the right. The arrowhead sits at the start of the arc.
    save(H + "icon_redo_video.png", {16, 16}, [](QPainter &p, QSizeF) { p.setPen(pen(grey, 1.6)); p.drawArc(QRectF(2, 2, 12, 12), 60*16, 280*16);
        p.drawPolyline(QPolygonF({QPointF(10, 1), QPointF(11, 4.5), QPointF(7.5, 5)})); });
    save(H + "change_password_edit_icon.png", {16, 16}, [](QPainter &p, QSizeF) { p.setPen(pen(accent, 1.4)); p.setBrush(Qt::NoBrush);
        QPolygonF pen_({QPointF(3, 13), QPointF(3.5, 10), QPointF(11, 2.5), QPointF(13.5, 5), QPointF(6, 12.5)}); p.drawPolygon(pen_); });
    save(H + "changePasswordArrow.png", {12, 12}, [](QPainter &p, QSizeF) { p.setPen(pen(grey, 1.6));
        p.drawPolyline(QPolygonF({QPointF(4, 2), QPointF(8, 6), QPointF(4, 10)})); });
    save(H + "sound_icon.png", {24, 24}, [](QPainter &p, QSizeF) { speaker(p, QRectF(3, 2, 20, 20), grey); });
    save(H + "notification_icon.png", {24, 24}, [](QPainter &p, QSizeF) { p.setPen(pen(grey, 1.5)); p.setBrush(Qt::NoBrush);
        // The two curves mirror each other about x 12, and closing the path draws the bell's lower
        // edge. The clapper arc starts at 180 degrees and sweeps 180, which is the lower half of
        // its circle.
        QPainterPath b; b.moveTo(5, 17); b.cubicTo(7, 15, 6, 5, 12, 5); b.cubicTo(18, 5, 17, 15, 19, 17); b.closeSubpath(); p.drawPath(b);
        p.drawArc(QRectF(10, 16, 4, 4), 180*16, 180*16); p.drawPoint(QPointF(12, 3.5)); });
    save(H + "destruct_time_short.png", {22, 22}, [](QPainter &p, QSizeF) { clockFace(p, QRectF(3, 3, 16, 16), grey, 0.2); });
    // The side hand is 0.34 of 26, about 8.8 units, against 3.2 in the short picture.
    save(H + "destruct_time_long.png", {30, 30}, [](QPainter &p, QSizeF) { clockFace(p, QRectF(2, 2, 26, 26), grey, 0.34); });
    save(H + "nav_backarrow_gray.png", {24, 24}, [](QPainter &p, QSizeF) { p.setPen(pen(grey, 2));
        p.drawPolyline(QPolygonF({QPointF(14, 5), QPointF(7, 12), QPointF(14, 19)})); });

    save(I + "plus_sign", {24, 24}, circleGlyph(light, QColor(), [](QPainter &p, QRectF r) { p.setPen(pen(grey, 1.6));
        p.drawLine(QPointF(r.center().x(), r.top()+6), QPointF(r.center().x(), r.bottom()-6)); p.drawLine(QPointF(r.left()+6, r.center().y()), QPointF(r.right()-6, r.center().y())); }));
    // Over the camera picture: white marks on a dark disc, seen on any picture.
    save(I + "camera_new", {32, 32}, [](QPainter &p, QSizeF s) { p.setPen(Qt::NoPen); p.setBrush(QColor(0, 0, 0, 140));
        p.drawEllipse(QRectF(QPointF(0,0), s)); camera(p, QRectF(QPointF(5,5), s - QSizeF(10,10)), Qt::white); });
    save(I + "record_new", {32, 32}, [](QPainter &p, QSizeF s) { p.setPen(Qt::NoPen); p.setBrush(QColor(0, 0, 0, 140));
        // The ring and the red dot are both centred on (16, 16), with diameters of 24 and 12.
        p.drawEllipse(QRectF(QPointF(0,0), s)); p.setPen(pen(Qt::white, 1.6)); p.setBrush(Qt::NoBrush); p.drawEllipse(QRectF(4, 4, 24, 24));
        p.setPen(Qt::NoPen); p.setBrush(red); p.drawEllipse(QRectF(10, 10, 12, 12)); });
    save(I + "record_new2", {32, 32}, circleGlyph(grey, QColor(), [](QPainter &p, QRectF r) { p.setPen(Qt::NoPen); p.setBrush(red); p.drawEllipse(r.adjusted(7,7,-7,-7)); }));
    save(I + "sendbar_ttl", {28, 28}, [](QPainter &p, QSizeF) { clockFace(p, QRectF(4, 4, 20, 20), grey, 0.26); });
    save(I + "sendbar_attach", {28, 28}, [](QPainter &p, QSizeF) { p.setPen(pen(grey, 1.6)); p.setBrush(Qt::NoBrush);
        // One continuous line. The small arc runs clockwise from (17, 19) round the bottom to (11,
        // 19), the large one clockwise from (11, 7.5) over the top to (20, 7.5). arcTo() first
        // draws a line to the start of its arc, which bridges the half unit after (11, 7).
        QPainterPath c; c.moveTo(17, 9); c.lineTo(17, 19); c.arcTo(QRectF(11, 16, 6, 6), 0, -180); c.lineTo(11, 7); c.arcTo(QRectF(11, 3, 9, 9), 180, -180); c.lineTo(20, 18);
        p.drawPath(c); });
    save(I + "sendbar_mic", {28, 28}, [](QPainter &p, QSizeF) { p.setPen(pen(grey, 1.6)); p.setBrush(Qt::NoBrush);
        // The corner radius 3.5 is half the width, so the capsule has fully round ends. The arc's
        // lowest point is at y 20, where the stem begins.
        p.drawRoundedRect(QRectF(10.5, 4, 7, 12), 3.5, 3.5); p.drawArc(QRectF(7, 8, 14, 12), 180*16, 180*16); p.drawLine(QPointF(14, 20), QPointF(14, 24)); });
    save(I + "sendbar_camera", {28, 28}, [](QPainter &p, QSizeF s) { camera(p, QRectF(QPointF(2,2), s - QSizeF(4,4)), grey); });
    save(I + "pelto_audio", {24, 24}, [](QPainter &p, QSizeF) { speaker(p, QRectF(2, 2, 20, 20), accent); });
    // The triangle has fixed coordinates that fit only a 40 x 40 picture. Its centre of gravity is
    // near (20.3, 20), so it looks centred in the ring, though its box is not.
    auto play = [](QColor c) { return [c](QPainter &p, QSizeF s) { QRectF r(1, 1, s.width()-2, s.height()-2); p.setPen(pen(c, 1.6)); p.setBrush(Qt::NoBrush); p.drawEllipse(r);
        p.setPen(Qt::NoPen); p.setBrush(c); p.drawPolygon(QPolygonF({QPointF(16, 12), QPointF(29, 20), QPointF(16, 28)})); }; };
    save(I + "pelto_playback", {40, 40}, play(accent));
    save(I + "pelot_playgray", {40, 40}, play(light));
    // A fresh painter has no brush, so the ring stays open without setting one. The bars span 14
    // to 18 and 22 to 26, even about x 20.
    save(I + "pelto_pause", {40, 40}, [](QPainter &p, QSizeF s) { QRectF r(1, 1, s.width()-2, s.height()-2); p.setPen(pen(grey, 1.6)); p.drawEllipse(r);
        p.setPen(Qt::NoPen); p.setBrush(grey); p.drawRect(QRectF(14, 12, 4, 16)); p.drawRect(QRectF(22, 12, 4, 16)); });
    // The ring has to come before the brush is set, or it would be filled too. The dot is 38 - 20
    // = 18 units across.
    auto rec = [](QColor c) { return [c](QPainter &p, QSizeF s) { QRectF r(1, 1, s.width()-2, s.height()-2); p.setPen(pen(c, 1.6)); p.drawEllipse(r);
        p.setPen(Qt::NoPen); p.setBrush(c); p.drawEllipse(r.adjusted(10, 10, -10, -10)); }; };
    save(I + "pelto_record", {40, 40}, rec(red));
    save(I + "pelto_norecord", {40, 40}, rec(light));
    save(I + "audio_progress", {14, 14}, [](QPainter &p, QSizeF) { p.setPen(pen(grey, 1)); p.setBrush(Qt::white); p.drawEllipse(QRectF(1, 1, 12, 12)); });
    save(I + "pelto_friend", {24, 24}, [](QPainter &p, QSizeF s) { person(p, QRectF(QPointF(2,2), s - QSizeF(4,4)), grey); });
    // The four key pictures differ in colour only, so swapping them never shifts the drawing.
    save(I + "pelto_key", {32, 32}, action([](QPainter &p, QRectF r, QColor c) { key(p, r, c); }, grey));
    save(I + "pelto_key_hover", {32, 32}, action([](QPainter &p, QRectF r, QColor c) { key(p, r, c); }, accent));
    save(I + "pelto_key_pending", {32, 32}, action([](QPainter &p, QRectF r, QColor c) { key(p, r, c); }, QColor("#c8a000")));
    save(I + "pelto_key_valid", {32, 32}, action([](QPainter &p, QRectF r, QColor c) { key(p, r, c); }, green));
    save(I + "chat.png", {32, 32}, action(bubble, grey));
    save(I + "chat_hover.png", {32, 32}, action(bubble, accent));
    save(I + "delete.png", {32, 32}, action(bin, grey));
    save(I + "delete_hover.png", {32, 32}, action(bin, accent));
    // star() takes a fifth argument that action() cannot pass on, so the lambda fixes it. Only the
    // selected star is filled; the hover one is an outline in the same accent colour.
    save(I + "favorite.png", {32, 32}, action([](QPainter &p, QRectF r, QColor c) { star(p, r, c, false); }, grey));
    save(I + "favorite_selected.png", {32, 32}, action([](QPainter &p, QRectF r, QColor c) { star(p, r, c, true); }, accent));
    save(I + "favorite_hover.png", {32, 32}, action([](QPainter &p, QRectF r, QColor c) { star(p, r, c, false); }, accent));
    save(I + "block.png", {32, 32}, action(blockSign, grey));
    save(I + "block_selected.png", {32, 32}, action(blockSign, red));
    save(I + "block_hover.png", {32, 32}, action(blockSign, accent));
    return 0;
}
