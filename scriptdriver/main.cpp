// pelto-script: runs the script console on a script file, or on standard
// input without one (or with "-"). Ends with the line "N passed, N failed";
// the exit status is 0 only when no TEST failed and no error was reported.

#include "scriptdriver/PeltoScriptDriver.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The client's names, so that its data directory and settings are found.
    QCoreApplication::setApplicationName(QStringLiteral("Pelto"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelto, LLC"));

    int exitCode = 0;
    PeltoScriptDriver driver;
    if (!driver.start(PeltoScriptDriver::parseArguments(QCoreApplication::arguments()), &exitCode))
        return exitCode;
    return app.exec();
}
