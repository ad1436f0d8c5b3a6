/*
 * Finds a module file and resolves its entry function. The paths from candidatePaths are tried in
 * order by resolveEntry, which settles on the first existing file: if that one fails to load,
 * later paths are not tried.
 */
#include "app/ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

QStringList ModuleLoader::candidatePaths(const char *fileName, const QString &installDir,
                                         const QString &overridePath)
{
    if (!overridePath.isEmpty())
        return {overridePath};
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString name = QLatin1String(fileName);
    // With the program in /opt/p/bin and installDir "../lib", the second path becomes /opt/p/lib/
    // plus the name.
    return {programDir.filePath(name), QDir::cleanPath(programDir.filePath(installDir + QLatin1Char('/') + name))};
}

QFunctionPointer ModuleLoader::resolveEntry(const QStringList &paths, const char *entryName, const char *failure,
                                            const std::function<void()> &beforeLoad)
{
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        if (beforeLoad)
            beforeLoad();
        // Destroying a QLibrary does not unload the library, so the returned pointer outlives this
        // local object.
        QLibrary library(path);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        const QFunctionPointer entry = library.resolve(entryName);
        if (!entry) {
            qWarning("%s: %s", failure, qPrintable(library.errorString()));
            return nullptr;
        }
        return entry;
    }
    qWarning("%s: %s is missing", failure, qPrintable(paths.value(0)));
    return nullptr;
}
