// What the by-hand picture generators share: saving one drawing at 1x and
// @2x, and the rounded pen they draw with. Not part of the build.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <functional>

using Draw = std::function<void(QPainter &, QSizeF)>;

// Saves `path`.png and `path`@2x.png (a ".png" ending on `path` is dropped).
inline void save(const QString &path, QSize size, const Draw &d)
{
    for (int scale : {1, 2}) {
        QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        d(p, QSizeF(size));
        p.end();
        QString out = path;
        if (out.endsWith(".png"))
            out.chop(4);
        if (scale == 2)
            out += "@2x";
        out += ".png";
        img.save(out);
    }
}

inline QPen pen(QColor c, qreal w)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}
