// What the suites of the program's modules (loaded on first use) share: the
// files a process has mapped, the real program started in private folders up
// to its login window, and the dynamic symbols a module needs from it.
#ifndef LOADEDMODULESUPPORT_H
#define LOADEDMODULESUPPORT_H

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace LoadedModule {

// The mapped files of process `pid` whose file name contains one of `parts`.
inline QStringList mappedFiles(qint64 pid, const QStringList &parts)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    QSet<QString> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString file = QString::fromUtf8(line.mid(slash));
        for (const QString &part : parts) {
            if (QFileInfo(file).fileName().contains(part))
                files.insert(file);
        }
    }
    QStringList sorted = files.values();
    sorted.sort();
    return sorted;
}

// Starts `program` with its runtime and data folders set; owned by `parent`.
inline QProcess *startProgram(QObject *parent, const QString &program, const QString &runtimeDir,
                              const QString &dataHome)
{
    auto *process = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, QStringList());
    return process;
}

// Starts the real `program` in fresh private folders and waits for its login
// window: a second start hands over to the first and ends well only once the
// first answers from its event loop, which runs after that window is shown.
// Returns the first's mapped files whose names contain one of `parts`, then
// ends it; on failure says why in `failure`.
inline QStringList mappedAtLoginWindow(const QString &program, const QStringList &parts, QString *failure)
{
    QTemporaryDir runtime;
    QTemporaryDir data;
    if (!runtime.isValid() || !data.isValid()) {
        *failure = QStringLiteral("no temporary folders");
        return {};
    }
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QObject owner;
    QProcess *first = startProgram(&owner, program, runtime.path(), data.path());
    auto end = [first] {
        first->kill();
        first->waitForFinished(10000);
    };
    if (!first->waitForStarted(10000)) {
        *failure = QStringLiteral("the program did not start");
        return {};
    }
    // Its data directory is made once it holds the instance lock; a second
    // start from then on finds it.
    QDeadlineTimer deadline(30000);
    const QString dataDirectory = data.filePath(QStringLiteral("Pelto, LLC/Pelto"));
    while (!QFileInfo(dataDirectory).isDir() && !deadline.hasExpired())
        QThread::msleep(20);
    QProcess *second = startProgram(&owner, program, runtime.path(), data.path());
    if (!second->waitForFinished(60000) || second->exitStatus() != QProcess::NormalExit
        || second->exitCode() != 0 || first->state() != QProcess::Running) {
        *failure = QStringLiteral("the second start was not answered (exit code %1)").arg(second->exitCode());
        end();
        return {};
    }
    const QStringList mapped = mappedFiles(first->processId(), parts);
    end();
    return mapped;
}

// The dynamic symbols of `file`: defined ones, or the undefined ones that
// name no library version (ours, not a system library's).
inline QSet<QString> dynamicSymbols(const QString &file, bool defined)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), defined ? QStringLiteral("--defined-only")
                                                                   : QStringLiteral("--undefined-only"),
                                    file});
    if (!nm.waitForFinished(60000) || nm.exitCode() != 0)
        return {};
    QSet<QString> symbols;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QString name = QString::fromUtf8(fields.last());
        const QByteArray kind = fields.at(fields.size() - 2);
        if (defined)
            symbols.insert(name.section(QLatin1Char('@'), 0, 0));
        else if (kind == "U" && !name.contains(QLatin1Char('@')))
            symbols.insert(name);
    }
    return symbols;
}

// The defined dynamic symbols of every library `file` needs. In a sanitized
// build these hold the runtime's hooks, which name no version either.
inline QSet<QString> symbolsOfNeededLibraries(const QString &file)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {file});
    if (!ldd.waitForFinished(60000) || ldd.exitCode() != 0)
        return {};
    QSet<QString> symbols;
    for (const QByteArray &line : ldd.readAllStandardOutput().split('\n')) {
        const int arrow = line.indexOf("=> /");
        if (arrow < 0)
            continue;
        const QByteArray path = line.mid(arrow + 3).split(' ').first();
        symbols.unite(dynamicSymbols(QString::fromUtf8(path), true));
    }
    return symbols;
}

// The symbols `module` needs that neither `program` exports nor the module's
// own libraries define, sorted; "(no symbols read)" when nm read nothing.
inline QStringList symbolsMissingFromProgram(const QString &module, const QString &program)
{
    const QSet<QString> needed = dynamicSymbols(module, false);
    const QSet<QString> exported = dynamicSymbols(program, true);
    if (needed.isEmpty() || exported.isEmpty())
        return {QStringLiteral("(no symbols read)")};
    QSet<QString> unresolved = needed - exported;
    if (!unresolved.isEmpty())
        unresolved -= symbolsOfNeededLibraries(module);
    QStringList missing = unresolved.values();
    missing.sort();
    return missing;
}

} // namespace LoadedModule

#endif // LOADEDMODULESUPPORT_H
