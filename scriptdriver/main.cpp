// pelto-script: runs the script console on a script file, or on standard
// input without one (or with "-"). Ends with the line "N passed, N failed";
// the exit status is 0 only when no TEST failed and no error was reported.

#include "scriptdriver/PeltoScriptDriver.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // The stored users carry their pictures (QIcon), which need a GUI
    // application object; the program shows no window and needs no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The client's names, so that its data directory and settings are found.
    QCoreApplication::setApplicationName(QStringLiteral("Pelto"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelto, LLC"));

    int exitCode = 0;
    PeltoScriptDriver driver;
    if (!driver.start(PeltoScriptDriver::parseArguments(QCoreApplication::arguments()), &exitCode))
        return exitCode;
    return app.exec();
}
