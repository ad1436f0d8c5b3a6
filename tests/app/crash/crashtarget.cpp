// Installs the crash filter and crashes.
//   tst_crashtarget SENDER segv ADDRESS | abort | fpe
// No core file is left behind.

#include "app/PeltoCrashFilter.h"

#include <QString>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    installCrashFilter(QString::fromLocal8Bit(argv[1]));

    if (std::strcmp(argv[2], "segv") == 0 && argc > 3) {
        volatile int *address = reinterpret_cast<int *>(std::strtoull(argv[3], nullptr, 0));
        *address = 1;
    } else if (std::strcmp(argv[2], "abort") == 0) {
        std::abort();
    } else if (std::strcmp(argv[2], "fpe") == 0) {
        raise(SIGFPE);
    }
    return 3;
}
