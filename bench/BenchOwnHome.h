#pragma once

// The program reads its deployment (which trusts the loopback server's
// authority) when its globals are made, before main: a benchmark of the whole
// window measures in a child process started in a home of its own that holds
// that deployment. The child sees PELTO_BENCH_CHILD set.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

inline bool isBenchChild()
{
    return !qEnvironmentVariableIsEmpty("PELTO_BENCH_CHILD");
}

// Runs this program again in a temporary home trusting `caFile`, with the
// extra variables given; returns its exit code.
inline int runInOwnHome(int argc, char **argv, const char *caFile,
                        const QProcessEnvironment &extra = QProcessEnvironment())
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral(".config/pelto"));
    QFile conf(home.filePath(QStringLiteral(".config/pelto/deployment.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write(QByteArray("[server]\nca_file=") + caFile + "\n");
    conf.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELTO_BENCH_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("PELTO_TEST_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(extra);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(600000))
        return 1;
    return child.exitCode();
}
