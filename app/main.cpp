// The process's spine: start-up in a fixed order, the event loop, teardown.

#include "app/DisplayDriverPreload.h"
#include "app/PeltoApplication.h"
#include "app/PeltoCorePlugin.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoResourceStrings.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceManager.h"
#include "app/PeltoStartup.h"
#include "mainwindow/peltoMain.h"

#include <QThread>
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

        result = app->exec();
    }

    if (core)
        core->shutdown();
    peltoMain::destroyInstance();
    return result;
}
