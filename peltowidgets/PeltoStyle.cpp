/*
 * Cuts a declaration block out of a style sheet by plain substring search, without parsing rules.
 */
#include "peltowidgets/PeltoStyle.h"

#include <QApplication>

QString PeltoStyle::styleBlock(const QString &selector, QString sheet)
{
    if (sheet.trimmed().isEmpty())
        sheet = qApp->styleSheet();
    const int at = sheet.indexOf(selector, 0, Qt::CaseSensitive);
    if (at < 0)
        return QString();
    const int open = sheet.indexOf(QLatin1Char('{'), at);
    if (open < 0)
        return QString();
    const int close = sheet.indexOf(QLatin1Char('}'), open);
    if (close < 0)
        return QString();
    // In "A { x }" the braces stand at 2 and 6, so mid(3, 3) gives " x ".
    return sheet.mid(open + 1, close - open - 1);
}
