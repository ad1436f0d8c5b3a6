// The process's spine: start-up in a fixed order, the event loop, teardown.

#include "app/DisplayDriverPreload.h"
#include "app/PeltoApplication.h"
#include "app/PeltoCorePlugin.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoResourceStrings.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoTermSignals.h"
#include "platform/sqlcipher/PeltoSqlCipherDriver.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"
#include "app/PeltoStartup.h"
#include "mainwindow/peltoMain.h"

#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>

namespace {

// The last static plugin that answers the core plugin interface, started, with
// the application and organisation names it gives; null without one.
PeltoCorePlugin *startCorePlugin(QObject **pluginObject)
{
    PeltoCorePlugin *core = PeltoStartup::corePlugin(pluginObject);
    QString applicationName = QCoreApplication::applicationName();
    QString organizationName = QCoreApplication::organizationName();
    if (core) {
        core->initialize();
        applicationName = core->applicationName;
        organizationName = core->organizationName;
    }
    QCoreApplication::setApplicationName(applicationName);
    QCoreApplication::setOrganizationName(organizationName);
    return core;
}

// Ends the program as the tray's Quit does. Not from inside a logout that
// waits for its requests (it keeps serving events): that one finishes first.
void quitWhenNotLoggingOut(peltoMain *window)
{
    if (PeltoSessionContext::isLoggingOut()) {
        QTimer::singleShot(50, window, [window] { quitWhenNotLoggingOut(window); });
        return;
    }
    window->quitExit();
}

} // namespace

int main(int argc, char *argv[])
{
    // Services emit their network status across threads.
    qRegisterMetaType<PeltoService::svcNetStatus_t>("PeltoService::svcNetStatus_t");
    Q_INIT_RESOURCE(pelto);

    QCoreApplication::setApplicationName(QStringLiteral("Pelto"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelto, LLC"));

    // Never deleted: it lives as long as the process.
    PeltoApplication *app = new PeltoApplication(argc, argv, true);

    // A second start hands over to the running instance and ends.
    if (app->isRunning())
        return app->sendMessage(QStringLiteral("Starting..."), 5000) ? 0 : 1;

    // From here on a session's logout or a terminal ends the program as its
    // Quit does (from the event loop, once the main window exists).
    PeltoTermSignals termSignals;

    // Runs beside the steps below and the wait.
    DisplayDriverPreload displayDriver;

    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    QObject *pluginObject = nullptr;
    PeltoCorePlugin *core = startCorePlugin(&pluginObject);

    PeltoServiceManager *manager = new PeltoServiceManager;
    manager->startThread();
    serviceManager = manager;

    resourceStrings = new PeltoResourceStrings;

    PeltoStartup::makeDataDirectory();
    // A run that was killed left its fill files and temporary media.
    PeltoStartup::removeLeftoverFiles();

    databaseEncrypted = true;

    int result = 0;
    {
        QTranslator appTranslator;
        QTranslator pluginTranslator;
        PeltoStartup::installTranslators(&appTranslator, &pluginTranslator, core != nullptr);
        // These were built before any translator existed.
        localizedStrings.translate();
        loginPasswordWarning = QCoreApplication::translate("ScrLogin", loginPasswordWarningSource);

        PeltoStartup::loadFonts();

        QString style;
        if (!PeltoStartup::styleSheet(core != nullptr, &style))
            std::_Exit(1);
        app->setStyleSheet(style);

        PeltoStartup::installCrashFilter();

        QThread::msleep(500);

        displayDriver.wait();
        peltoMain *window = peltoMain::instance(pluginObject, true);
        displayDriver.release();
        QObject::connect(app, &PeltoApplication::messageReceived, window, &peltoMain::trayShow);
        QObject::connect(app, &PeltoApplication::dockIconClicked, window, &peltoMain::trayShow);
        QObject::connect(&termSignals, &PeltoTermSignals::terminationRequested, window,
                         [window] { quitWhenNotLoggingOut(window); });
        termSignals.listen();

        // Ends the session as Quit does, whatever ends the loop.
        result = peltoMain::runEventLoop();
    }

    if (core)
        core->shutdown();
    peltoMain::destroyInstance();
    // The application object is never deleted, so no post-routine runs:
    // the requests, their threads and the network end here, before exit.
    stopServiceFramework();
    // The application object is left to the process exit, so Qt would never
    // free the database driver's registration.
    PeltoSqlCipherDriver::unregisterDriver();
    return result;
}
