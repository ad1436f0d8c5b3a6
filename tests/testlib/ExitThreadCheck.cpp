#include "testlib/ExitThreadCheck.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Registered before main runs, so it runs after everything main and the
// application object left to the exit. Plain C and POSIX only: Qt's own
// statics may be gone by then.
void checkAtExit()
{
    ExitThreadCheck::check(20000);
}

const bool registered = std::atexit(&checkAtExit) == 0;

bool isOurs(const char *name)
{
    return std::strncmp(name, "Pelto", 5) == 0 || std::strcmp(name, "QThread") == 0;
}

long long monotonicMs()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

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
        char path[64];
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

void ExitThreadCheck::check(int boundMs)
{
    (void)registered;
    const long long end = monotonicMs() + boundMs;
    std::vector<std::string> left = ourThreads();
    while (!left.empty() && monotonicMs() < end) {
        ::usleep(10 * 1000);
        left = ourThreads();
    }
    if (left.empty())
        return;
    std::fprintf(stderr, "FAIL! : threads still running at exit:");
    for (const std::string &name : left)
        std::fprintf(stderr, " [%s]", name.c_str());
    std::fprintf(stderr, "\n");
    std::fflush(nullptr);
    ::_exit(1);
}
