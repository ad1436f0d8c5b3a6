#pragma once

// Set-up shared by the widget tests of this folder: the program's fonts and
// style sheet, as the program installs them at start-up.

#include "app/PeltoStartup.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>

inline void initPeltoResources()
{
    Q_INIT_RESOURCE(pelto);
}

namespace WidgetsTest {

// Loads the fonts and installs the program's style sheet (plus a plug-in
// sheet text, when given, as the program appends one).
inline bool installProgramLook(const QString &pluginSheet = QString())
{
    initPeltoResources();
    PeltoStartup::loadFonts();
    QString sheet;
    if (!PeltoStartup::styleSheet(false, &sheet))
        return false;
    if (!pluginSheet.isEmpty())
        sheet += QLatin1Char('\n') + pluginSheet;
    qApp->setStyleSheet(sheet);
    return true;
}

inline QString programSheet()
{
    QString sheet;
    PeltoStartup::styleSheet(false, &sheet);
    return sheet;
}

// The number of distinct colours in an image (enough to tell a drawn
// widget from an empty one).
inline int colourCount(const QImage &image, int stopAt = 64)
{
    QSet<QRgb> seen;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            seen.insert(line[x]);
            if (seen.size() >= stopAt)
                return seen.size();
        }
    }
    return seen.size();
}

} // namespace WidgetsTest
