#include "app/PeltoStartup.h"

#include "app/PeltoCorePlugin.h"
#include "app/PeltoCrashFilter.h"
#include "app/PeltoDataDirectoryLock.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoShredder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QPluginLoader>
#include <QStandardPaths>
#include <QTranslator>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

const char *const PeltoStartup::styleSheetPath = ":/qss/peltoStyle";
const char *const PeltoStartup::crashReportSender = "pelto-crashreport";

// The files of the data directory that the program makes for a moment and
// deletes again: the video being recorded, attached videos (one per slot),
// the key-verification video, a video being played and a received document
// being viewed.
const char *const PeltoStartup::temporaryFiles[] = {"peltoVideo.mp4", "myVideo1.mp4", "myVideo2.mp4",
                                                   "myVideo3.mp4",   "keyVideo.mp4", "attachment.mp4",
                                                   "pdfdoc.pdf",     nullptr};

PeltoCorePlugin *PeltoStartup::corePlugin(QObject **object)
{
    *object = nullptr;
    const QObjectList plugins = QPluginLoader::staticInstances();
    if (plugins.isEmpty())
        return nullptr;
    // Only the last plugin counts; one that is not a core plugin is treated
    // as no plugin at all.
    QObject *last = plugins.last();
    PeltoCorePlugin *core = qobject_cast<PeltoCorePlugin *>(last);
    if (core)
        *object = last;
    return core;
}

QString PeltoStartup::dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

bool PeltoStartup::makeDataDirectory()
{
    dataDirectory = QDir::cleanPath(dataLocation());
    // The directory holds the database, its key and the message files: only
    // this user may enter it. Directories that exist already are left alone.
    const QStringList parts = dataDirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        if (!QFileInfo(path).isDir())
            ::mkdir(QFile::encodeName(path).constData(), 0700);
    }
    return QFileInfo(dataDirectory).isDir();
}

bool PeltoStartup::removeLeftoverFiles()
{
    if (dataDirectory.isEmpty() || !PeltoDataDirectoryLock::hold())
        return false;
    PeltoShredder::removeShredFiles(PeltoShredder::shredDirectory());
    // By name: a link there goes as a link, and a directory is never removed.
    for (const char *const *name = temporaryFiles; *name; ++name)
        removeDataFile(QString::fromLatin1(*name));
    return true;
}

void PeltoStartup::installTranslators(QTranslator *appTranslator, QTranslator *pluginTranslator,
                                      bool withPlugin)
{
    const QLocale locale(QLocale::system().name());
    appTranslator->load(locale, QStringLiteral("pelto"), QStringLiteral("_"),
                        QStringLiteral(":/translations"), QStringLiteral(".qm"));
    if (!appTranslator->isEmpty())
        QCoreApplication::installTranslator(appTranslator);

    if (!withPlugin)
        return;
    // Installed later, so the plugin's translations win over the program's.
    pluginTranslator->load(locale, QStringLiteral("locale"), QStringLiteral("_"),
                           QStringLiteral(":/plugin"), QStringLiteral(".qm"));
    if (pluginTranslator->isEmpty())
        pluginTranslator->load(QLocale(QStringLiteral("en_US")), QStringLiteral("locale"),
                               QStringLiteral("_"), QStringLiteral(":/plugin"),
                               QStringLiteral(".qm"));
    if (!pluginTranslator->isEmpty())
        QCoreApplication::installTranslator(pluginTranslator);
}

void PeltoStartup::loadFonts()
{
    static const char *const fonts[] = {":/fonts/OpenSans-Bold.ttf", ":/fonts/OpenSans-Light.ttf",
                                        ":/fonts/OpenSans-Regular.ttf"};
    for (const char *font : fonts) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(font));
        if (id != -1)
            QFontDatabase::applicationFontFamilies(id);
    }
}

bool PeltoStartup::styleSheet(bool withPlugin, QString *text)
{
    QFile own(QString::fromLatin1(styleSheetPath));
    if (!own.exists() || !own.open(QIODevice::ReadOnly))
        return false;
    *text = QString::fromLatin1(own.readAll());
    if (withPlugin) {
        QFile plugin(QStringLiteral(":/plugin/style.qss"));
        if (plugin.exists() && plugin.open(QIODevice::ReadOnly))
            *text += QLatin1Char('\n') + QString::fromLatin1(plugin.readAll());
    }
    return true;
}

QString PeltoStartup::crashReportSenderPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(crashReportSender);
}

void PeltoStartup::installCrashFilter()
{
    ::installCrashFilter(crashReportSenderPath());
}
