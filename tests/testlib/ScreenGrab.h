#pragma once
// Grabs of whole screens to <build>/renders/screens/<Screen>-<objectName>[-state].png,
// and a check that a grab is a picture rather than an empty surface.

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QWidget>

namespace ScreenGrab {

inline QString directory()
{
    return qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
}

// The number of distinct colours in the picture (counting stops at `enough`).
inline int colourCount(const QImage &image, int enough = 64)
{
    QSet<QRgb> colours;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height() && colours.size() < enough; y += 2)
        for (int x = 0; x < rgb.width() && colours.size() < enough; x += 2)
            colours.insert(rgb.pixel(x, y));
    return colours.size();
}

// Saves the grab; returns its colour count, 0 when nothing could be saved.
inline int save(QWidget *screen, const QString &screenName, const QString &objectName,
                const QString &state = QString())
{
    QDir().mkpath(directory());
    const QPixmap pixmap = screen->grab();
    if (pixmap.isNull())
        return 0;
    QString name = screenName + QLatin1Char('-') + objectName;
    if (!state.isEmpty())
        name += QLatin1Char('-') + state;
    if (!pixmap.save(directory() + QLatin1Char('/') + name + QStringLiteral(".png")))
        return 0;
    return colourCount(pixmap.toImage());
}

} // namespace ScreenGrab
