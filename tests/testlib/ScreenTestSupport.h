#pragma once

// Helpers for tests that show screens: the program's fonts and style sheet,
// renders under <build>/renders/<scale>/, a translator that records which
// contexts a form asks for, and a snapshot of every widget's texts.
// Needs pelto_startup and pelto_resources linked.

#include "app/PeltoStartup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSet>
#include <QStringList>
#include <QTextEdit>
#include <QTranslator>
#include <QWidget>

inline void initScreenTestResources()
{
    Q_INIT_RESOURCE(pelto);
}

namespace ScreenTest {

// Loads the fonts and installs the program's style sheet, as start-up does.
inline bool installProgramLook()
{
    initScreenTestResources();
    PeltoStartup::loadFonts();
    QString sheet;
    if (!PeltoStartup::styleSheet(false, &sheet))
        return false;
    qApp->setStyleSheet(sheet);
    return true;
}

// PELTO_RENDER_SCALE names the folder ("1x" or "2x"); the 2x run also sets
// QT_SCALE_FACTOR=2.
inline QString renderDirectory()
{
    const QString scale = qEnvironmentVariable("PELTO_RENDER_SCALE", QStringLiteral("1x"));
    return qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/") + scale;
}

inline qreal expectedRatio()
{
    return qEnvironmentVariable("PELTO_RENDER_SCALE") == QLatin1String("2x") ? 2.0 : 1.0;
}

// Grabs the widget at the screen's density; false when nothing could be saved.
inline bool saveRender(QWidget *widget, const QString &name)
{
    QDir().mkpath(renderDirectory());
    const QPixmap pixmap = widget->grab();
    if (pixmap.isNull())
        return false;
    return pixmap.save(renderDirectory() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Records every (context, source) lookup and translates nothing.
class RecordingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(n)
        contexts.insert(QString::fromUtf8(context));
        sources.append(QString::fromUtf8(sourceText));
        if (disambiguation)
            disambiguated = true;
        return QString();
    }
    bool isEmpty() const override { return false; }
    void forget()
    {
        contexts.clear();
        sources.clear();
        disambiguated = false;
    }

    mutable QSet<QString> contexts;
    mutable QStringList sources;
    mutable bool disambiguated = false;
};

// Every visible text, tool tip, size limit and state of the widgets below top.
inline QStringList textSnapshot(QWidget *top)
{
    QStringList lines;
    const QList<QWidget *> widgets = top->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        QString line = w->objectName() + QLatin1Char('|') + QString::fromLatin1(w->metaObject()->className());
        if (auto *label = qobject_cast<QLabel *>(w))
            line += QLatin1Char('|') + label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            line += QLatin1Char('|') + button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            line += QLatin1Char('|') + edit->text() + QLatin1Char('|') + edit->placeholderText();
        if (auto *edit = qobject_cast<QTextEdit *>(w))
            line += QLatin1Char('|') + edit->placeholderText();
        line += QLatin1Char('|') + w->toolTip() + QLatin1Char('|') + w->windowTitle();
        line += QStringLiteral("|%1x%2-%3x%4|%5").arg(w->minimumWidth()).arg(w->minimumHeight())
                    .arg(w->maximumWidth()).arg(w->maximumHeight()).arg(w->isEnabled());
        lines.append(line);
    }
    return lines;
}

} // namespace ScreenTest
