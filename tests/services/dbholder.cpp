// Helper process of the login tests: opens the database of a data directory
// through the store with the given key and holds it, as a second running
// client would, until its input closes.
#include "app/PeltoGlobals.h"
#include "db/PeltoDatabase.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    dataDirectory = QString::fromLocal8Bit(argv[1]);
    bool lockedOut = false;
    if (!openDatabase(QString::fromLatin1(argv[2]), lockedOut)) {
        std::printf("failed %d\n", lockedOut ? 1 : 0);
        std::fflush(stdout);
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    closeDatabase();
    return 0;
}
