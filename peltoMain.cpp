/*
 * Builds and holds the single main window and answers what the lists ask of it, mostly by emitting
 * the request again as a signal. The constructor prepares the endpoint texts and registers the
 * window as list host before showing it. notifyviewStart and notifyviewDone share
 * notifyviewService, which points to the latest walk until that walk is done.
 */
#include "peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoUtil.h"

#include "db/PeltoUser.h"
#include "peltowidgets/ListConnector.h"
#include "services/PeltoNotifyviewService.h"

#include <QCoreApplication>

peltoMain *peltoMain::mainWindow = nullptr;
bool peltoMain::constructing = false;

peltoMain *peltoMain::instance(QObject *plugins, bool create)
{
    // mainWindow is assigned only after the constructor returns, so the constructing flag is what
    // stops a nested call from building a second window.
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
    // Without this, the next instance() call would return the deleted window.
    mainWindow = nullptr;
}

peltoMain::peltoMain(QObject *plugins)
    : QMainWindow(nullptr), plugins(plugins)
{
    // Every request goes to the configured server: the endpoint texts are built
    // once, before any request can be made.
    PeltoUtil::baseUrl = serverBaseUrl;
    PeltoUtil::buildEndpointUrls();

    PeltoListHost::setHost(this);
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
    // show() alone would leave a minimised window minimised.
    if (screen->isMinimized())
        screen->showNormal();
    else
        screen->show();
    screen->raise();
    screen->activateWindow();
    emit sigVisible(true);
}

QString peltoMain::userDisplayName(PeltoCore::PeltoUser *user)
{
    if (!user)
        return QString();
    const QString alias = user->alias();
    // A user without an alias is shown by user id.
    return alias.isEmpty() ? userIdText(user) : alias;
}

QString peltoMain::userIdText(PeltoCore::PeltoUser *user)
{
    return user ? user->userId() : QString();
}

void peltoMain::notifyNewMessages(PeltoCore::PeltoConvo *convo)
{
    emit sigNewMessages(convo);
}

void peltoMain::unreadCountChanged()
{
    emit sigUnreadCountChanged();
}

void peltoMain::refreshSelectedConvo(PeltoCore::PeltoConvo *convo)
{
    emit sigRefreshSelectedConvo(convo);
}

void peltoMain::showContactJoinedTray(PeltoCore::PeltoUser *user)
{
    emit sigContactJoined(user);
}

void peltoMain::playContactSound(PeltoCore::PeltoUser *) {}

void peltoMain::userconvoStart()
{
    emit sigUserconvoStart(currentUser);
}

void peltoMain::contactStart(Contact *contact)
{
    emit sigContactStart(contact);
}

void peltoMain::setFriendlessVisible(bool visible)
{
    emit sigFriendlessVisible(visible);
}

void peltoMain::notifyviewStart(PeltoNotifyList *list, ListConnector *connector)
{
    // The earlier walk is only told to stop here; releasing it is left to notifyviewDone.
    if (auto *previous = static_cast<PeltoNotifyviewService *>(notifyviewService))
        previous->shutdown();
    auto *service = new PeltoNotifyviewService(list, connector, this);
    notifyviewService = service;
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::notifyviewDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::notifyviewDone(PeltoService *service)
{
    // A replaced walk can report after its successor has started, so the pointer is cleared only
    // for the walk it names. Either way the service is released.
    if (service == notifyviewService)
        notifyviewService = nullptr;
    PeltoService::release(service);
}
