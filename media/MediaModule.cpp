/*
 * Gives out one shared MediaMaker, loading the module that provides it when it is first asked for.
 * All state sits behind one lock, and an installed maker is found in current before any loading is
 * tried.
 */
#include "media/MediaModule.h"

#include "media/MediaMaker.h"

#include "app/ModuleLoader.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex lock;
MediaMaker *current = nullptr;
bool loadTried = false;
QString modulePath;

} // namespace

const char *const MediaModule::fileName = "libpelto-media.so";
const char *const MediaModule::entryName = "peltoMediaMaker";

MediaMaker *MediaModule::maker()
{
    QMutexLocker locker(&lock);
    if (!current && !loadTried) {
        // Set before the attempt, so a failure is not repeated on each call until setModulePath
        // clears it.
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

// Runs with the lock held by maker. The lock is not recursive, so nothing called from here may ask
// for the maker again.
MediaMaker *MediaModule::load()
{
    const QStringList paths = ModuleLoader::candidatePaths(fileName, QStringLiteral(PELTO_MEDIA_MODULE_INSTALL_DIR),
                                                           modulePath);
    using Entry = MediaMaker *(*)();
    const auto entry = reinterpret_cast<Entry>(
        ModuleLoader::resolveEntry(paths, entryName, "Video and voice clips cannot be played or recorded"));
    return entry ? entry() : nullptr;
}
