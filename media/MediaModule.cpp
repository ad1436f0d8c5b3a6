#include "media/MediaModule.h"

#include "media/MediaMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex lock;
MediaMaker *current = nullptr;
bool loadTried = false;
QString modulePath;

QStringList candidatePaths()
{
    if (!modulePath.isEmpty())
        return {modulePath};
    const QDir programDir(QCoreApplication::applicationDirPath());
    return {programDir.filePath(QLatin1String(MediaModule::fileName)),
            QDir::cleanPath(programDir.filePath(QStringLiteral(PELTO_MEDIA_MODULE_INSTALL_DIR "/")
                                                + QLatin1String(MediaModule::fileName)))};
}

} // namespace

const char *const MediaModule::fileName = "libpelto-media.so";
const char *const MediaModule::entryName = "peltoMediaMaker";

MediaMaker *MediaModule::maker()
{
    QMutexLocker locker(&lock);
    if (!current && !loadTried) {
        loadTried = true;
        current = load();
    }
    return current;
}

void MediaModule::install(MediaMaker *maker)
{
    QMutexLocker locker(&lock);
    current = maker;
}

void MediaModule::setModulePath(const QString &path)
{
    QMutexLocker locker(&lock);
    modulePath = path;
    loadTried = false;
}

MediaMaker *MediaModule::load()
{
    const QStringList paths = candidatePaths();
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        // Every symbol is resolved now: a module that does not fit the
        // program fails here, not at a later call.
        QLibrary library(path);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        using Entry = MediaMaker *(*)();
        const auto entry = reinterpret_cast<Entry>(library.resolve(entryName));
        if (!entry) {
            qWarning("Video and voice clips cannot be played or recorded: %s", qPrintable(library.errorString()));
            return nullptr;
        }
        // The library stays loaded for the rest of the process.
        return entry();
    }
    qWarning("Video and voice clips cannot be played or recorded: %s is missing", fileName);
    return nullptr;
}
