#ifndef PELTOMAIN_H
#define PELTOMAIN_H

#include "app/PeltoUtil.h"
#include "mainwindow/LoginScreenHost.h"
#include "mainwindow/PeltoProtectedData.h"
#include "mainwindow/PeltoProxySettings.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/WindowSignals.h"
#include "peltowidgets/PeltoListHost.h"
#include "app/PeltoUtil.h"
#include "services/PeltoService.h"

#include <QColor>
#include <QImage>
#include <QMainWindow>

#include <atomic>
#include <functional>
#include <memory>

class PeltoMainMessageHost;
class PeltoMessageNotices;
class PeltoNotifyList;
class PeltoSessionContext;
class QAction;
class QAudioDeviceInfo;
class QSqlRelationalTableModel;
class CameraDevices;
class DevCamera;
class VoiceDevices;
class VoiceMedia;
class ScrSession;
class peltoMessageBox;

namespace PeltoCore {
class PeltoConvo;
class PeltoDevice;
class PeltoMessage;
class PeltoUser;
} // namespace PeltoCore
class PeltoSounds;
class PeltoTray;
class QClipboard;
class QCloseEvent;
class ScrLogin;
class TrayPort;
class SoundPort;
class peltoScreen;

// The one main window of the process. It never shows itself: it owns the
// screens the user sees (the login screen, and the session screen once that
// is handed over) and shows one of them at a time; it owns the settings
// store, the proxy set-up, the tray icon with its balloons and sounds and the
// sleep notice, and starts the requests of the login road. Reached everywhere
// through instance().
//
// Threads: GUI thread only, instance() and destroyInstance() included; other
// threads reach the window through queued signals and slots.
class peltoMain : public QMainWindow, public PeltoListHost, public LoginScreenHost
{
    Q_OBJECT
public:
    // The one main window. With create set and none existing, builds it with
    // the static plugin object (or null). A call made while it is being built
    // returns null and builds nothing.
    static peltoMain *instance(QObject *plugins, bool create);
    // Deletes the main window, if any, and forgets it.
    static void destroyInstance();
    // The program's event loop: runs until something ends it, then ends the
    // program through endProgram, whatever ended the loop. Returns the loop's
    // result.
    static int runEventLoop();
    // Where the tray icon comes from; tests set a port of their own before the
    // window is built (a headless session has no tray). Null: the real icon.
    static void setTrayPortFactory(std::function<TrayPort *()> factory);
    // Where the window's sounds go; tests set a silent port the same way.
    // Null: the real player.
    static void setSoundPortFactory(std::function<SoundPort *()> factory);

    ~peltoMain() override;

    // --- Screens ----------------------------------------------------------------
    peltoScreen *currentScreen() const { return current; }
    ScrLogin *loginScreenWidget() const { return loginScreen; }
    // The session screen, built with the main window; the main window
    // switches to it after a login.
    ScrSession *sessionScreenWidget() const { return sessionScreen; }
    // Makes the screen current (nothing when it is already); hidden keeps it
    // hidden, as when the program starts into a login from the saved password.
    void showScreen(peltoScreen *screen, bool hidden);
    // Every error of the main window reaches the user here.
    void showMessage(const QString &text);
    // The session screen's close handler: hides to the tray where there is
    // one; where there is none the program ends as Quit does, so a session is
    // never left running without a window.
    void handleCloseEvent(QCloseEvent *event);
    // Keeps the tray menu in step: Minimise exactly while visible.
    void updateTrayActions(bool visible);
    // Writes the window layout and synchronises the store.
    void saveLayout();
    // True when this program's window is the active window of the desktop.
    bool isForegroundWindow() const;
    void copyToClipboard(const QString &text);

    // User IDs as shown and as typed.
    QString userIdFromDisplay(const QString &text) const;

    // --- What the lists ask of the main window -----------------------------------
    QString userDisplayName(PeltoCore::PeltoUser *user) override;
    QString userIdText(PeltoCore::PeltoUser *user) override;
    QString sessionUserName() override { return cachedUserName; }
    int privacyMode() override { return privacyModeFlag; }
    void notifyNewMessages(PeltoCore::PeltoConvo *convo) override;
    void unreadCountChanged() override;
    void refreshSelectedConvo(PeltoCore::PeltoConvo *convo) override;
    void showContactJoinedTray(PeltoCore::PeltoUser *user) override;
    void playContactSound(PeltoCore::PeltoUser *user) override;
    // The message list's sounds: a shown incoming message, a destroyed one.
    void playIncomingSound(PeltoCore::PeltoMessage *message);
    void playDestructSound();
    void setCurrentUser(PeltoCore::PeltoUser *user) override { currentUser = user; }
    void setFriendlessVisible(bool visible) override;
    // Stops the walk started last, then walks the list for the connector.
    void notifyviewStart(PeltoNotifyList *list, ListConnector *connector) override;

    // --- What the login screen asks of the main window ---------------------------
    PeltoProxySettings &proxySettings() override { return proxy; }
    PeltoSettings &settingsStore() { return settings; }
    PeltoTray *trayIcon() const { return tray; }
    WindowSignals &powerNotifications() { return windowSignals; }

    // The logged-in user name, cached at login.
    QString cachedUserName;
    // 0 block list, 1 allow list.
    int privacyModeFlag = 0;
    PeltoCore::PeltoUser *currentUser = nullptr;
    // The open conversation's messages, or null (no sound for new messages there).
    PeltoNotifyList *convoMessages = nullptr;

    // Feature switches; bit 0x80 is always clear.
    unsigned featureFlags = 0xffffff;
    QString idSuffix;
    QString supportName;
    QString supportAddress;
    QString downloadPage;
    QColor linkColour;
    QString lastId;
    bool loggedIn = false;
    bool loginInProgress = false;
    bool reloginMode = false;
    bool upgradeRequired = false;
    // Whether the registration in progress creates a new account.
    bool creatingNewAccount = false;
    // The last login's and the next offline retry's second on the steady
    // clock (steadySeconds), which counts from boot: a span taken from one
    // may reach below 0.
    qint64 loginTime = 0;
    qint64 loginRetryTime = 0;

    int defaultWidth = 800;
    int defaultHeight = 600;

    // "none" for savedLoginPage.
    static constexpr int NoSavedPage = 5;
    int savedLoginPage = NoSavedPage;

signals:
    void sigVisible(bool visible);
    // Emitted at the start of a logout.
    void loggingout();
    void networkStatusSignal(PeltoService::svcNetStatus_t status);
    // The server says the password was changed on another device.
    void signalPasswordChangeReceived();
    // What the lists announce, for whoever shows it.
    void sigNewMessages(void *convo);
    void sigUnreadCountChanged();
    void sigContactJoined(void *user);
    void sigUserconvoStart(void *user);
    void sigContactStart(void *contact);
    void sigFriendlessVisible(bool visible);

public slots:
    // Shows the current screen (restoring it when minimised), raises and
    // activates it. Nothing without a current screen.
    void trayShow();
    // Hides the current screen to the tray.
    void trayHide();
    // Ends the session, if any, and the program.
    void quitExit();
    // The login screen's window was closed: the program ends as Quit does.
    void loginScreenClosed() override;
    void showAbout();
    void newAccount() override;
    void existingAccount() override;
    void selectProxy() override;
    void updateProxy() override;
    void cancelProxy() override;
    void setAutoLogin(bool on) override;
    void setSaveLayout(bool enabled);
    // Forgets the walk when it is the current one and releases it.
    void notifyviewDone(PeltoService *service);
    // The session screen and the lists start these (conversation with the
    // current user; an invitation for an address-book contact).
    void userconvoStart() override;
    void contactStart(Contact *contact) override;

    // --- Login and logout (peltoMainSession.cpp) ---------------------------------
public slots:
    void loginStart() override;
    void loginDone(PeltoService *ls);
    void login2Start();
    void reloginStart();
    void reloginDone(PeltoService *ls);
    void userlistStart();
    void userlistDone(PeltoService *svc);
    void convolistStart();
    void convolistDone(PeltoService *svc);
    void registrationStart() override;
    void registrationDone(PeltoService *svc);
    void onDBDownloadStarted(bool value);
    void closeSession();
    void logout(bool isclosing, PeltoUtil::logoff_t reason);
    void logout(bool isclosing);
    void logout();
    // Every message box reports its closing here; a login that demanded an
    // upgrade ends the program with the box.
    void notifyComplete();
public:
    // The end of the program, whichever way it goes: the session is logged
    // out as for Quit (its requests, threads and shredder's fill files end,
    // no decrypted file stays) and the viewers and players close with their
    // threads. A second call does nothing unless a session or login began
    // since. Called from inside a logout (which serves events while it
    // waits), it does nothing: that logout finishes first, and the end comes
    // again when the event loop has ended (runEventLoop).
    void endProgram();
public slots:
    // Reset of the account on this computer ("Can't log in?").
    void cancelAccount() override;
    void suspend(PeltoCore::PeltoDevice *device);
    void suspendDone(PeltoService *svc);
    // Termination of the logged-in account (no lock-out), and from the login
    // screen with ID and password (locked after repeated failures).
    void terminateStart(QString pwd);
    void terminateStart(const QString &id, const QString &pwd) override;
    void terminateDone(PeltoService *svc);
    void resetStart();
    void resetDone(PeltoService *svc);
    bool isLoggedInUser(QString user);
    void notifyviewStop();
    void findContact(Contact *who);
signals:
    // A login has loaded its lists and the session screen is current.
    void loginAccepted();
public:
    // The logged-in session, re-read from the global by the completion slots;
    // null when logged out.
    PeltoSessionContext *session = nullptr;
    // The friends and conversation lists of the session; both null until the
    // first load of a login and again after logout.
    PeltoNotifyList *userList = nullptr;
    PeltoNotifyList *convoList = nullptr;
    PeltoCore::PeltoConvo *currentConvo = nullptr;
    QSqlRelationalTableModel *tableModel = nullptr;
    QString pendingNotice;
    bool upgradeAvailable = false;
    // The refusal for the computer's clock this session last told of: the
    // retries of a session on local data do not tell it again.
    QString toldClockRefusal;
    // Set from request threads (a suspended account), read by the tick.
    std::atomic<bool> forceRelogin{false};
    bool cancelPending = false;
    bool allowListMode = false;
    peltoMessageBox *dbUpdateBox = nullptr;
    // When the optional-upgrade notice was last produced (steady seconds).
    static qint64 lastUpgradeNotice;

    // Seconds a login stays locked after `count` rejected passwords:
    // 60 x 2^(count - 3), truncated.
    static qint64 loginLockSeconds(int count);
    // The lock-out that this many rejected logins set (none below three).
    static qint64 loginLockLength(int failed);
    // Seconds the termination stays locked after `count` failures, at most a day.
    static qint64 terminateLockSeconds(int count);
    // Called by the session screen's tick: false unless that screen is
    // current; may start a re-login or, after an offline login, a login.
    bool checkRelogin();
    QString versionCheckText(PeltoService *svc);
    void showUpgradeDialog(const QString &text);
    // The common completion of a request, for every Done slot. With
    // needsLogin and nobody logged in (the user logged out meanwhile) it only
    // releases and returns false. Otherwise: on success `session` is re-read,
    // on failure the error text is shown; then `step` runs with the result
    // while the request is still alive, and the request is released, exactly
    // once. Returns true.
    bool finishRequest(PeltoService *svc, bool needsLogin, const std::function<void(bool success)> &step = {});
private:
    void loginRejected(const QString &errorText);
    void loginClockRefused(const QString &errorText);
    // Back to the login page, brought into view, with the refusal's text.
    void showLoginRefusal(const QString &text);
    // A copy of this installation's active device record; false without one.
    bool thisDevice(PeltoSessionContext *context, PeltoCore::PeltoDevice *record);
    void removeLocalAccount();
    // What the session screen is told along the way.
    void showSessionLists();
    void startSessionWork();
    void startStatusTimerIfStopped();
    void focusMessageEntryIfShown();
    void clearSessionScreen();
    void stopMedia();
    void setSessionScreenEnabled(bool enabled);
    // The logged-in user's name, fetched once per session.
    QString loggedInUserName();
    // The session screen's saved layout, or the default one centred.
    void restoreGeometry();
    // --- end of login and logout ---

    // --- Messages (peltoMainMessages.cpp) ----------------------------------------
signals:
    void sendMessageFailed(QString message);
    void sigSendingKeyValidationRequest();
    void sigSentKeyValidationRequest(QString receiver);
public slots:
    void messageStart();
    void messageDone(PeltoService *svc);
    void resendStart();
    void resendDone(PeltoService *svc);
    void refreshStart();
    void refreshDone(PeltoService *svc);
    // A message check found this device no longer in the account.
    void deviceLeftAccount();
    void sendKeyVerificationStart();
    void sendAndDeleteMsg(PeltoCore::PeltoUser *recipient, QString messageText);
    bool openMessage(PeltoCore::PeltoMessage *msg);
    void killMessage();
    void copyMessage();
public:
    // Seconds since the open conversation's last activity: 60 without one,
    // 60000 while a message check runs. Spaces the session tick's checks.
    unsigned secondsSinceConvoActivity();
    // A check left running by an ended session blocks no later one.
    void resetMessageCheck();
    bool partialDelivery(PeltoService *svc);
    double videoAttachmentSeconds();
    bool confirmLongRecording();
    // Sends the outbox again; toReachable sends it to the recipients that
    // can be reached although others were refused.
    void resendMessage(PeltoCore::PeltoMessage *message, bool toReachable);
    void deleteMessage(PeltoCore::PeltoMessage *message);
    // Deletes the message of a send-failure box, when it is still there.
    void deleteFailedMessage(PeltoCore::PeltoMessage *message);
    void answerKeyVerification(PeltoCore::PeltoMessage *message);
    bool verifyCurrentUserKey(const QString &key);
    void userVerifiedHook();
    bool autoUnlockMessages();
    // A message check runs (only one at a time).
    std::atomic<bool> receiving{false};

private:
    int composeTtl();
    void connectSendRequest(PeltoService *service, void (peltoMain::*done)(PeltoService *));
    void sendFinished(PeltoService *svc, const QString &title);
    // Removes the outbox a request made, in the GUI thread.
    void removeOutboxLater(PeltoService *svc);
    // --- end of messages ---

    // --- Friends and conversations (peltoMainFriends.cpp) ------------------------
signals:
    void userKeyValidated();
public slots:
    void addUser(QString user);
    void adduserStart(QString id);
    void adduserDone(PeltoService *svc);
    void contactDone(PeltoService *svc);
    void userconvoDone(PeltoService *svc);
    void specifiedConvoStart(QString destID);
    void specifiedConvoDone(PeltoService *svc);
    void groupconvoDone(PeltoService *svc);
    void privacyStart(PeltoCore::PeltoUser *who);
    void privacyStart();
    void privacyStart(QString userid);
    void privacyDone(PeltoService *svc);
    void blocklistStart();
    void blocklistDone(PeltoService *svc);
    void switchlistStart();
    void switchlistDone(PeltoService *svc);
    void openUser(PeltoCore::PeltoUser *current);
    void openConvo(PeltoCore::PeltoConvo *current);
    void killConvo(PeltoCore::PeltoConvo *convo);
    void setNickname(QString name);
    void starUser();
    void trashUser();
    void setIcon(QImage image);
public:
    // The new conversation page's start (null: a new message).
    void groupconvoStart(PeltoCore::PeltoConvo *convo);
    void acceptKeyVerification(PeltoCore::PeltoMessage *message);
    // Whether another conversation of other members than `vGroupId` has the
    // name; the conversation being extended (may be null) and its own name
    // do not count.
    bool groupTagTaken(const QString &name, const QString &vGroupId, PeltoCore::PeltoConvo *extended);
    void showUser(PeltoCore::PeltoUser *user);
    void selectUser(PeltoCore::PeltoUser *user);
    void messageUser(PeltoCore::PeltoUser *user);
    void deleteUser(PeltoCore::PeltoUser *user);
    // A mail draft through the desktop's mail program; false, opening
    // nothing, when no mail program is set.
    bool composeMail(const QString &to, const QString &subject, const QString &body);
    // A draft without recipient; false when no mail program opened.
    bool composeEmail(const QString &subject, const QString &body);
    // Without a mail program: asks whether to copy `named` to the clipboard,
    // and copies `copied` on "&Copy"; true when it was copied.
    bool offerCopyWithoutMail(const QString &named, const QString &copied);
    // A mail program: an XDG default handler for mailto addresses.
    static bool mailProgramRegistered();
    // The draft's address, every part percent-encoded.
    static QUrl mailtoUrl(const QString &to, const QString &subject, const QString &body);
    // The work behind userconvoStart and contactStart, which announce first.
    void userconvoFind();
    void contactFind(Contact *contact);

private:
    void showRefusal(const QString &text);
    void inviteByMail(const QString &address);
    void takeConvo(PeltoCore::PeltoConvo *convo);
    void setAllowListMode(bool allowList);

public:
    // --- end of friends and conversations ---

    // --- Account (peltoMainAccount.cpp) ------------------------------------------
signals:
    void signalChangePasswordCompleted(bool success, QString message, bool forceLogout);
public slots:
    void devinfoStart();
    void devinfoDone(PeltoService *svc);
    void syncStateStart(bool enabled);
    void syncStateDone(PeltoService *svc);
    void slotUpdatePasswordShow(PeltoService *svc);
    void slotChangePasswordDone(PeltoService *svc);
    void slotChangePasswordShow();
public:
    void initiateUpdatePassword();
    void changePasswordStart(const QString &oldPassword, const QString &newPassword);
    void updatePasswordStart(const QString &newPassword);
private:
    // The outcome of a password change or update, with the refusal count.
    void completePasswordChange(bool success, const QString &message, int code);
    // --- end of account ---

    // --- Settings pages (peltoMainSettingsPages.cpp) -----------------------------
signals:
    void connectionDone(bool success);
    void supportDone(bool success);
public slots:
    void supportStart();
    void supportDone(PeltoService *svc);
    void shredStart();
    void shredDone(PeltoService *svc);
    void destructStart();
    void destructDone(PeltoService *svc);
    void notificationsStart();
    void notificationsDone(PeltoService *svc);
    void autounlockmsgsStart();
    void autounlockmsgsDone(PeltoService *svc);
    void connectionsStart();
    void connectionsDone(PeltoService *svc);
    void autolockStart();
    void autolockDone(PeltoService *svc);
    void setEmail(QString email, bool remove);
    void setEmail(QString email);
    bool setPhone(QString phone, bool remove);
    bool setPhone(QString phone);
    void setFontSize(QAction *action);
    void setTraySupport(bool enabled);
    void setTrayNetwork(bool enabled);
    void setAudioSupport(bool enabled);
    void setAudioDestruct(bool enabled);
    void setAutologoff(ulong seconds);
    void setShredderState(bool enabled);
    void setShredderSpeed(int value);
    void startSuperShredder();
    void stopSuperShredder();
    void cancelSuperShredder();
    void setFinder(bool enabled);
    void setDestruct();
    void setAutolock();
private:
    // The account-information request of a settings page, completed queued
    // in the Done slot named by its SLOT() signature.
    void startAccountInfo(const char *doneSlot);
    // The common end of those requests; true when the page was shown.
    bool finishAccountInfo(PeltoService *svc, const std::function<void()> &show);
    // An ID link request, completed in connectionsDone.
    void submitIdLink(PeltoService *service);
    // --- end of settings pages ---

    // --- Contact import (peltoMainImport.cpp) ------------------------------------
public slots:
    void finderStart();
    void finderDone(PeltoService *svc);
    void setContacts(bool enabled);
    void setGoogleContacts(bool enabled);
    void setYahooContacts(bool enabled);
    void setOutlookContacts(bool enabled);
    void googleContactsDone(PeltoService *svc);
    void yahooContactsDone(PeltoService *svc);
    void outlookContactsDone(PeltoService *svc);
    void getPluginContactsDone(PeltoService *svc);
public:
    // Run by loginDone on the first load after a login: the imports switched
    // on in the settings start quietly.
    void startLoginImports();
    // Run after the login's conversation list is loaded: a running import's
    // sign-in dialog comes up above the session screen.
    void raiseImportDialogs();
    // The contact-import control, built on first use with the session screen
    // as the sign-in dialogs' parent; it follows logout and visibility.
    class PeltoContactImport *contactImport();
private:
    // A child of the main window, with the session screen's side of it.
    PeltoContactImport *importControl = nullptr;
    // --- end of contact import ---

    // --- Media (peltoMainMedia.cpp) ----------------------------------------------
signals:
    void recordingDurationChanged(qlonglong duration);
    void playbackDurationChanged(qlonglong duration);
public slots:
    void cameraSnapshot();
    void addSnapshot(int id, QImage image);
    void audioStart();
    void audioDone(PeltoService *svc);
public:
    bool startCamera(int cameraIndex, const QAudioDeviceInfo &audioInput);
    void stopCamera();
    void setCameraBrightness(int value);
    void startVideoRecording(const QString &filePath);
    int stopVideoRecording();
    bool isVideoRecording() const;
    bool createAudioRecorder(const QAudioDeviceInfo &audioInput, QByteArray *target);
    void destroyAudioRecorder();
    bool toggleAudioRecording();
    bool toggleRecordedPlayback();
    bool createAudioPlayer(const QAudioDeviceInfo &audioOutput, const QByteArray &clip);
    void destroyAudioPlayer();
    bool toggleAudioPlayback();
    void closeVideoPlayer();
    // The key-verification video answer to the open conversation.
    void sendKeyVerificationVideo(const QByteArray &video);
    // Cameras the camera source offers (Qt Multimedia's, or a test's).
    int cameraCount() const;
    // The voice recorder and clip player, made on first use.
    VoiceMedia *voiceMedia();
    DevCamera *cameraDevice() const { return camera; }
    // Tests put synthetic cameras and sound devices in place of Qt
    // Multimedia's before the first use.
    void setMediaDevices(std::shared_ptr<CameraDevices> cameras,
                         std::shared_ptr<VoiceDevices> voiceDevices);

private:
    void keyVideoSent(PeltoService *svc);

    std::shared_ptr<CameraDevices> cameraDevices;
    std::shared_ptr<VoiceDevices> voiceDevices;
    DevCamera *camera = nullptr;
    VoiceMedia *voice = nullptr;
    bool videoRecording = false;
    // --- end of media ---

protected:
    explicit peltoMain(QObject *plugins);

private:
    void buildTray();
    void chooseFirstScreen();
    void closeSessionLater();
    // The address the system proxy is asked about.
    static QUrl proxyQueryUrl();

    QObject *plugins;
    PeltoSettings settings;
    PeltoProtectedData protector;
    PeltoProxySettings proxy;
    QClipboard *clipboard = nullptr;
    WindowSignals windowSignals;
    ScrLogin *loginScreen = nullptr;
    ScrSession *sessionScreen = nullptr;
    peltoScreen *current = nullptr;
    PeltoTray *tray = nullptr;
    PeltoSounds *sounds = nullptr;
    PeltoMessageNotices *notices = nullptr;
    PeltoMainMessageHost *messageHost = nullptr;
    QString cachedPassword;
    PeltoService *notifyviewService = nullptr;
    // endProgram has run (GUI thread only).
    bool programEnded = false;
    // Qt's own end of the program at the last window's close, as it was
    // before this window turned it off.
    bool quitOnLastWindowClosedBefore = true;

    static peltoMain *mainWindow;
    static bool constructing;
};

#endif
