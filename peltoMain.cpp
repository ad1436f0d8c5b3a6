#include "peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoUtil.h"

#include <QCoreApplication>

peltoMain *peltoMain::mainWindow = nullptr;
bool peltoMain::constructing = false;

peltoMain *peltoMain::instance(QObject *plugins, bool create)
{
    if (!create || mainWindow || constructing)
        return mainWindow;
    constructing = true;
    peltoMain *window = new peltoMain(plugins);
    mainWindow = window;
    constructing = false;
    return mainWindow;
}

void peltoMain::destroyInstance()
{
    delete mainWindow;
    mainWindow = nullptr;
}

peltoMain::peltoMain(QObject *plugins)
    : QMainWindow(nullptr), plugins(plugins)
{
    // Every request goes to the configured server: the endpoint texts are built
    // once, before any request can be made.
    PeltoUtil::baseUrl = serverBaseUrl;
    PeltoUtil::buildEndpointUrls();

    setWindowTitle(QCoreApplication::applicationName());
    // Until the login and session screens exist, the window itself is the
    // screen shown.
    screen = this;
    resize(400, 600);
    screen->show();
}

peltoMain::~peltoMain() = default;

void peltoMain::trayShow()
{
    if (!screen)
        return;
    if (screen->isMinimized())
        screen->showNormal();
    else
        screen->show();
    screen->raise();
    screen->activateWindow();
    emit sigVisible(true);
}
