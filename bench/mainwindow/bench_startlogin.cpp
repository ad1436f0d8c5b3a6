// How long `pelto` takes from the start of its process to the login screen
// on the desktop. Each run is a fresh process (this program started again with
// --child) in a home of its own, so the first-run page is what it shows; the
// child walks the program's start-up steps, 500 ms start-up wait included,
// and reports the time since the kernel started it.
//
// Prints: per run the total and the part after the wait; then min and median.
// Target: under 1000 ms plus the 500 ms wait.

#include "mainwindow/peltoMain.h"

#include "app/PeltoApplication.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoResourceStrings.h"
#include "app/PeltoStartup.h"
#include "db/PeltoDatabase.h"
#include "mainwindow/ScrLogin.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(pelto);
}

namespace {

// Milliseconds since the kernel started this process (boot clock).
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Field 22 of the whole line is the start time; fields here start at 3.
    const double startTicks = fields.value(22 - 3).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6 - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

int child(int argc, char **argv)
{
    qRegisterMetaType<PeltoService::svcNetStatus_t>("PeltoService::svcNetStatus_t");
    initResources();
    QCoreApplication::setApplicationName(QStringLiteral("Pelto"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelto, LLC"));
    auto *app = new PeltoApplication(argc, argv, true);
    auto *manager = new PeltoServiceManager;
    manager->startThread();
    serviceManager = manager;
    resourceStrings = new PeltoResourceStrings;
    PeltoStartup::makeDataDirectory();
    databaseEncrypted = true;

    QTranslator appTranslator;
    QTranslator pluginTranslator;
    PeltoStartup::installTranslators(&appTranslator, &pluginTranslator, false);
    localizedStrings.translate();
    PeltoStartup::loadFonts();
    QString style;
    if (!PeltoStartup::styleSheet(false, &style))
        return 2;
    app->setStyleSheet(style);
    QThread::msleep(500);
    QElapsedTimer afterWait;
    afterWait.start();

    peltoMain *window = peltoMain::instance(nullptr, true);
    ScrLogin *login = window->loginScreenWidget();
    const bool shown = QTest::qWaitForWindowExposed(login, 10000);
    const double total = msSinceProcessStart();
    const double rest = afterWait.nsecsElapsed() / 1e6;
    std::printf("%d %.1f %.1f\n", shown && login->currentPage() == ScrLogin::FirstRunPage ? 1 : 0, total, rest);
    std::fflush(stdout);
    peltoMain::destroyInstance();
    // The request thread ends with the process.
    std::_Exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication parent(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QList<double> totals;
    QList<double> rests;
    std::printf("pelto start to login screen shown (%d fresh processes, first-run page)\n", runs);
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        QDir().mkpath(home.path() + QStringLiteral("/run"));
        QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!process.waitForFinished(30000)) {
            std::printf("run %d: no answer\n", i + 1);
            process.kill();
            process.waitForFinished(5000);
            return 1;
        }
        const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3 || figures.at(0) != "1") {
            std::printf("run %d: login screen not shown (%s)\n", i + 1, process.readAllStandardError().constData());
            return 1;
        }
        totals << figures.at(1).toDouble();
        rests << figures.at(2).toDouble();
        std::printf("run %d: %8.1f ms total, %7.1f ms after the 500 ms wait\n", i + 1, totals.last(), rests.last());
    }
    std::sort(totals.begin(), totals.end());
    std::sort(rests.begin(), rests.end());
    std::printf("min    %8.1f ms total, %7.1f ms after the wait\n", totals.first(), rests.first());
    std::printf("median %8.1f ms total, %7.1f ms after the wait\n", totals.at(totals.size() / 2), rests.at(rests.size() / 2));
    std::printf("target: total under 1500 ms (1000 ms + the 500 ms wait)\n");
    return 0;
}
