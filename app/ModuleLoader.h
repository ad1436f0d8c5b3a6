#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

#include <functional>

// The common half of the modules the program loads on first use (the web
// and media modules): where the module file is looked for, and how its one
// entry function is resolved. Each module keeps its own maker and lock.
class ModuleLoader
{
public:
    // `overridePath` alone when set; else `fileName` beside the program,
    // then in `installDir` (relative to the program's folder).
    static QStringList candidatePaths(const char *fileName, const QString &installDir, const QString &overridePath);
    // The entry `entryName` of the first of `paths` that exists, every
    // symbol bound now, so a module that does not fit the program fails here
    // rather than at a later call. `beforeLoad` runs once a file is found,
    // before it is loaded. Null, with a warning starting with `failure`,
    // when no file exists or the entry is missing. The library stays loaded
    // for the rest of the process.
    static QFunctionPointer resolveEntry(const QStringList &paths, const char *entryName, const char *failure,
                                         const std::function<void()> &beforeLoad = {});
};
