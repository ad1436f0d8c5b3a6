// pelto-crashreport: sends one crash report. The crash filter of the pelto
// program starts it with the report line as the one argument and waits for
// it; the key, the endpoint and the trusted CA come from the deployment
// configuration. Exit code 0 when the service accepted the report.

#include "app/BugsnagNotifierThread.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    BugsnagNotifierThread notifier;
    notifier.setCrashReport(QString::fromLocal8Bit(argv[1]), QStringList(), QString());
    notifier.start();
    notifier.wait();
    return notifier.delivered() ? 0 : 1;
}
