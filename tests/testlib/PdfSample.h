#pragma once
// A one-page document the document viewer can show, for suites that reach
// the viewer with or without the web classes linked.
//
// Threads: GUI thread only.

#include <QColor>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace PdfViewerTest {

// The colour of the block the sample page shows above its text.
inline QColor blockColor()
{
    return QColor(Qt::darkCyan);
}

// Writes a one-page A6 document showing a block and `text` to `path`; the
// path.
inline QString makePdf(const QString &path, const QString &text)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    painter.fillRect(QRect(200, 200, 800, 400), blockColor());
    QFont font = painter.font();
    font.setPointSize(24);
    painter.setFont(font);
    painter.drawText(QRect(200, 700, 2000, 800), Qt::AlignLeft, text);
    return path;
}

} // namespace PdfViewerTest
