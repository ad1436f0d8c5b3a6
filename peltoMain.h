#ifndef PELTOMAIN_H
#define PELTOMAIN_H

#include <QMainWindow>

#include "peltowidgets/PeltoListHost.h"

class PeltoService;

// The one main window of the process: it owns the screens the user sees and
// shows one of them at a time. Reached everywhere through instance().
//
// Threads: GUI thread only, instance() and destroyInstance() included; other
// threads reach the window through queued signals and slots.
class peltoMain : public QMainWindow, public PeltoListHost
{
    Q_OBJECT
public:
    // The one main window. With create set and none existing, builds it with
    // the static plugin object (or null). A call made while it is being built
    // returns null and builds nothing.
    static peltoMain *instance(QObject *plugins, bool create);
    // Deletes the main window, if any, and forgets it.
    static void destroyInstance();

    ~peltoMain() override;

    // The screen now shown, or null.
    QWidget *currentScreen() const { return screen; }

    // --- What the lists ask of the main window --------------------------------
    // Until the screens exist these are in their least form: the names come
    // from the user, the notices are only announced by the signals below.
    QString userDisplayName(PeltoCore::PeltoUser *user) override;
    QString userIdText(PeltoCore::PeltoUser *user) override;
    QString sessionUserName() override { return cachedUserName; }
    int privacyMode() override { return privacyModeFlag; }
    void notifyNewMessages(PeltoCore::PeltoConvo *convo) override;
    void unreadCountChanged() override;
    void refreshSelectedConvo(PeltoCore::PeltoConvo *convo) override;
    void showContactJoinedTray(PeltoCore::PeltoUser *user) override;
    void playContactSound(PeltoCore::PeltoUser *user) override;
    void setCurrentUser(PeltoCore::PeltoUser *user) override { currentUser = user; }
    void userconvoStart() override;
    void contactStart(Contact *contact) override;
    void setFriendlessVisible(bool visible) override;
    // Stops the walk started last, then walks the list for the connector.
    void notifyviewStart(PeltoNotifyList *list, ListConnector *connector) override;

    // The logged-in user name, cached at login.
    QString cachedUserName;
    // 0 block list, 1 allow list.
    int privacyModeFlag = 0;
    PeltoCore::PeltoUser *currentUser = nullptr;

signals:
    void sigVisible(bool visible);
    // Emitted at the start of a logout.
    void loggingout();
    // The least form of the list notices.
    void sigNewMessages(void *convo);
    void sigUnreadCountChanged();
    void sigRefreshSelectedConvo(void *convo);
    void sigContactJoined(void *user);
    void sigUserconvoStart(void *user);
    void sigContactStart(void *contact);
    void sigFriendlessVisible(bool visible);

public slots:
    // Shows the current screen (restoring it when minimised), raises and
    // activates it. Nothing without a current screen.
    void trayShow();
    // Forgets the walk when it is the current one and releases it.
    void notifyviewDone(PeltoService *service);

protected:
    explicit peltoMain(QObject *plugins);

private:
    QObject *plugins;
    QWidget *screen = nullptr;
    PeltoService *notifyviewService = nullptr;

    static peltoMain *mainWindow;
    static bool constructing;
};

#endif
