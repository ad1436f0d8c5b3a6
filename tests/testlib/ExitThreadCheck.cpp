#include "testlib/ExitThreadCheck.h"

#include <QCoreApplication>
#include <QObject>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Runs after main, where Qt's own statics may already be gone: the check
// itself is plain C and POSIX.
void checkAtExit()
{
    ExitThreadCheck::check(ExitThreadCheck::graceMs);
}

// The last resort: registered before main runs, so it runs after every
// other exit handler and static destructor of this program.
const bool registeredFirst = std::atexit(&checkAtExit) == 0;

// Registered as the application object goes, at the end of main, so it runs
// as soon as main has returned, before the static destructors; for a program
// that never deletes that object, as its event loop ends.
void checkWhenMainEnds()
{
    QCoreApplication *app = QCoreApplication::instance();
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
        static const bool once = std::atexit(&checkAtExit) == 0;
        (void)once;
    });
    QObject::connect(app, &QObject::destroyed, [] { std::atexit(&checkAtExit); });
}

long long monotonicMs()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(checkWhenMainEnds)

bool ExitThreadCheck::isOurs(const char *name)
{
    return std::strncmp(name, "Pelto", 5) == 0 || std::strncmp(name, "QThread", 7) == 0;
}

std::vector<std::string> ExitThreadCheck::ourThreads()
{
    std::vector<std::string> found;
    const long self = ::syscall(SYS_gettid);
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return found;
    while (const struct dirent *entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self)
            continue;
        char path[320];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        char name[32] = {};
        if (FILE *comm = std::fopen(path, "r")) {
            if (std::fgets(name, sizeof name, comm))
                name[std::strcspn(name, "\n")] = '\0';
            std::fclose(comm);
        }
        if (isOurs(name))
            found.emplace_back(name);
    }
    ::closedir(tasks);
    return found;
}

void ExitThreadCheck::check(int waitMs)
{
    (void)registeredFirst;
    const long long end = monotonicMs() + waitMs;
    std::vector<std::string> left = ourThreads();
    while (!left.empty() && monotonicMs() < end) {
        ::usleep(5 * 1000);
        left = ourThreads();
    }
    if (left.empty())
        return;
    std::fprintf(stderr, "FAIL! : threads of ours still running when main returned, %d ms after:", waitMs);
    for (const std::string &name : left)
        std::fprintf(stderr, " [%s]", name.c_str());
    std::fprintf(stderr, "\n");
    std::fflush(nullptr);
    ::_exit(1);
}
