// Helper process for the store tests: opens a database through the store and
// then either holds it ("hold", until its input closes) or writes committed
// rows in a loop ("write"), reporting each commit on its output.
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSqlError>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    dataDirectory = QString::fromLocal8Bit(argv[1]);
    const QString key = QString::fromLatin1(argv[2]);
    const QString mode = QString::fromLatin1(argv[3]);

    bool lockedOut = false;
    if (!openDatabase(key, lockedOut)) {
        std::printf("failed %d\n", lockedOut ? 1 : 0);
        std::fflush(stdout);
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);

    if (mode == QLatin1String("hold")) {
        char buffer[64];
        while (read(0, buffer, sizeof buffer) > 0) {
        }
        closeDatabase();
        return 0;
    }

    // "write": one committed row per step, each with a checkable payload.
    for (int n = 1;; ++n) {
        const QByteArray payload = QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha256).repeated(64);
        QSqlQuery q = execQuery(QStringLiteral("INSERT INTO Pelto_Message (msgID, class, bodyText) VALUES (?, ?, ?)"),
                                { QStringLiteral("m%1").arg(n), n, payload });
        const bool ok = q.isActive();
        q.finish();
        if (!ok) {
            std::printf("error %s\n", qPrintable(q.lastError().text()));
            std::fflush(stdout);
            return 1;
        }
        std::printf("committed %d\n", n);
        std::fflush(stdout);
    }
}
