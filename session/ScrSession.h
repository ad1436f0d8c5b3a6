#pragma once

#include "app/PeltoNetworkStatusHandler.h"
#include "app/PeltoUtil.h"
#include "peltowidgets/peltoScreen.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTimer>
// --- session tick, compose, messages, conversations, geometry: includes ---
#include <QElapsedTimer>
#include <QFileInfo>
class ConvoMember;
class QDropEvent;
class QFontMetrics;
class QKeyEvent;
// --- end of their includes ---

class AttachmentWidget;
class Contact;
class ConvoDelegate;
class MenuConfig;
class MenuDevice;
class MessageDelegate;
class PeltoNotifyList;
class PeltoPageHost;
class PeltoSessionContext;
class PeltoSessionPage;
class QAction;
class QActionGroup;
class QListWidgetItem;
class QMenu;
class QSettings;
class QWidgetAction;
class ScrSessionKeyValidation;
class VoicePanel;
class QFileInfo;
class Ui_ScrSession;
class UserDelegate;
class UserMember;
class SessionScreenHost;

namespace PeltoCore {
class PeltoConvo;
class PeltoMessage;
class PeltoUser;
} // namespace PeltoCore

// The window a logged-in user works in: the rail (friends, new message,
// settings, log out), the conversation list and the content stack with the
// message page, the settings list and the session pages. The main window
// builds it once, before any login, switches to it after each login and keeps
// it until the main window goes; between logins it is left empty (switchTo).
//
// Its behaviour is spread over one source file per area, each marked below.
//
// Threads: lives in the GUI thread and is used only there. The shredder's
// thread emits the two super-shred signals on it (they arrive queued).
class ScrSession : public peltoScreen
{
    Q_OBJECT

public:
    // --- Construction and destruction (ScrSession.cpp) ------------------------------
    ScrSession(SessionScreenHost *main, QObject *plugins, QSettings *settings);
    ~ScrSession() override;

    // The one session screen of the process, or null before it is built.
    static ScrSession *instance() { return sessionScreen; }
    Ui_ScrSession *form() const { return ui; }
    SessionScreenHost *mainWindow() const { return main; }

    // The content stack's pages, in stack order.
    enum Page {
        MessagesPage = 0,
        UserInfoPage,
        FinderPage,
        ShredderPage,
        ConvoPage,
        OptionsPage,
        FriendsPage,
        EmptyPage,
        AccountPage,
        PasswordPage,
        UpdatePasswordPage,
        BlocklistPage,
        ConnectionsPage,
        NotificationsPage,
        AutolockPage,
        DestructPage,
        AutoUnlockMsgsPage,
        KeyVideoPage,
        SupportPage,
        PageCount
    };

    // Feature bit of the key-verification part of the edit-friend page.
    static constexpr unsigned KeyVerificationFeature = 0x400;

    // Microphone and recording animation frames.
    static constexpr int AnimationFrames = 60;
    static QIcon micIcons[AnimationFrames];
    static QIcon recIcons[AnimationFrames];
    // The resource file of frame i of an animation ("mic" or "rec"): frame
    // number i, layer 60 - i.
    static QString animationFrameFile(const char *animation, int frame);

    QTimer *statusTimerObject() { return &statusTimer; }
    QTimer *playAnimationTimer() { return &playAniTimer; }
    QTimer *micAnimationTimer() { return &micAniTimer; }
    QTimer *videoTimerObject() { return &videoTimer; }
    QWidget *conversationOverlay() const { return overlay; }
    ConvoDelegate *convoDelegate() const { return convoListDelegate; }
    MessageDelegate *messageDelegate() const { return messageListDelegate; }

signals:
    void loggingout();
    void sigVisible(bool visible);
    void scroll();
    void signalSuperShredderProgress(int percentDone);
    void signalSuperShredderDone(bool completed);
    void addUserCompleted();
    void switchAllowBlockListCompleted();
    void switchSettingsPageCompleted();
    void signalSetAutoLock(int seconds);

protected:
    // Closing the window goes to the main window, which hides it to the tray
    // or ends the program; the database is never closed from here.
    void closeEvent(QCloseEvent *event) override;

private:
    // Construction steps that would make the constructor too long.
    void fillAnimationIcons();
    void connectControls();
    void connectPages();
    void connectKeyVerification();
    void connectComposeArea();
    void createTimers();
    void createConversationOverlay();
    void startNetworkStatus();

    static ScrSession *sessionScreen;

    Ui_ScrSession *ui = nullptr;
    SessionScreenHost *main = nullptr;
    QObject *plugins = nullptr;
    QSettings *settingsStore = nullptr;
    // What the plugin object answers; null without one.
    QObject *messagePlugin = nullptr;
    QObject *convoPlugin = nullptr;
    QObject *userPlugin = nullptr;
    QObject *sessionPlugin = nullptr;
    // Status (960 ms), play animation, microphone animation and video (33 ms).
    QTimer statusTimer;
    QTimer playAniTimer;
    QTimer micAniTimer;
    QTimer videoTimer;
    QWidget *overlay = nullptr;
    ConvoDelegate *convoListDelegate = nullptr;
    MessageDelegate *messageListDelegate = nullptr;
    int newMessageControlsIndex = 0;
    // The screen's own address-book record; nothing reads it.
    Contact *ownContact = nullptr;
    // A timed pop-up (voice messages) and the time after which the session
    // tick deletes it.
    QPointer<QWidget> popup;
    qint64 popupExpiry = 0;

public:
    // --- Navigation and page switching (ScrSessionNavigation.cpp) ---------------------
    // Makes the widget the current page of the content stack; pages are told
    // pageShown before and pageLeft after the switch.
    void showContentPage(QWidget *widget);
    PeltoSessionPage *currentSessionPage() const { return currentPage; }
    bool isScreenActive() const { return screenActive; }
    void switchTo(peltoScreen *next, bool hidden) override;
    void screenActivated() override;
    void selectUser(PeltoCore::PeltoUser *user);
    void refreshUser(PeltoCore::PeltoUser *user, PeltoSessionContext *context);
    void showFriends();
    bool isMessagesPageShown() const;
    void showAccountPage(PeltoSessionContext *context);
    void showIDConnectionsPage(PeltoSessionContext *context);
    void showNotificationsPage();
    void showShredderPage(PeltoSessionContext *context);
    void showAutoLogoutPage();
    void showFriendFinder(PeltoSessionContext *context, QSettings *settings);
    void showBlockListPage(PeltoSessionContext *context);
    void showDefaultDestructionPage(PeltoSessionContext *context);
    void showAutoUnlockPage();
    void showSupportPage(PeltoSessionContext *context);
    void showChangePasswordPage(PeltoSessionContext *context);
    void showUpdatePasswordPage(PeltoSessionContext *context);
    // Host of the enterprise page opened from the settings list.
    static QString enterprisePageUrl();

public slots:
    void onAddUser();
    void toFriend(QString user);
    void editFriendBack();
    void showUsersClicked();
    void showConvos();
    void showOptions();
    void slotInitiateUpdatePassword();
    void logout(bool isclosing, PeltoUtil::logoff_t reason);
    void logout(bool isclosing);
    void logout();
    void onBlockedUserClicked(PeltoCore::PeltoUser *user);
    void onUserClicked(UserMember *member);
    void onConfigClicked(QModelIndex index);
    void onPhoneAddSlot(QString phone);
    void onPageChanged(int page);
    void cancelConvo();
    void onAutolockToggled(int value, bool checked);

private:
    // The settings-row cycle: a click on an item row blocks the list and the
    // rail until the page it opens is ready (switchSettingsPageCompleted).
    void startSettingsRowCycle(const QModelIndex &index);
    void endSettingsRowCycle();
    void setRowCycleBlocked(bool blocked);
    // Leaving the message page ends camera, video and voice capture.
    void leaveMessagesPage();

    PeltoSessionPage *currentPage = nullptr;
    QWidget *returnPage = nullptr;
    int previousPageIndex = -1;
    bool screenActive = false;
    QMetaObject::Connection updatePasswordPrompt;

public:
    // --- Session tick and network indicator (ScrSessionTick.cpp) ----------------------
    void startStatusTimer();
    void setAutoLogoff(int seconds);
    void showStatus(const QString &text, int msec, bool hideAfter);
    // The process-wide logout-blocked flag.
    static bool logoutBlocked;

public slots:
    void status();
    void slotBlockLogoff();
    void slotAllowLogoff();

private:
    void showNetworkState(PeltoNetworkStatusHandler::PeltoNetworkState state);
    // Once per process: the indicator's handler follows the main window's
    // network reports, and a logout clears a running message check.
    void attachMainWindowReports();

    PeltoNetworkStatusHandler *networkStatusHandler = nullptr;
    int lastNetworkState = 0;
    int pollCounter = 30;
    int pollPeriod = 30;
    // The user's last input, on the steady clock (steadySeconds): idle time
    // is this machine's own, and setting its clock must not move it.
    qint64 lastActivityTime = 0;
    int autoLogoutInterval = 0;
    // --- end of session tick ---

public:
    // --- Settings list, rail buttons and text-size menu (ScrSessionSettingsList.cpp) --
    void setOptionsButtonActive(bool active);
    void setFriendsButtonActive(bool active);
    void activateFriendsButton();
    void setNewMessageButtonActive(bool active);
    void setUserName(const QString &name);
    void setFontSizeChecked(int size);
    void setExpanded(bool expanded, int width);
    void buildTextSizeMenu();
    void rememberWidthLimits();
    // Hides the settings rows, and the friend finder page's provider rows,
    // that the feature flags leave out; shows the others.
    void hideRowsByFeatures(unsigned flags);
    // The full user name shown (elided) on the settings button.
    static QString fullUserName;

private slots:
    // The block list page's list mode becomes the Block list row's caption.
    void setBlockListRowText(const QString &text);

private:
    void buildSettingsList();
    void setupRailButtons();

    QStringList settingsCaptions;
    MenuConfig *finderRow = nullptr;
    MenuConfig *connectionsRow = nullptr;
    MenuConfig *enterpriseRow = nullptr;
    MenuConfig *shredderRow = nullptr;
    MenuConfig *supportRow = nullptr;
    MenuConfig *blockListRow = nullptr;
    QWidgetAction *textSizeWidgetAction = nullptr;
    QActionGroup *textSizeGroup = nullptr;
    QAction *textSmall = nullptr;
    QAction *textMedium = nullptr;
    QAction *textLarge = nullptr;
    QMenu *textSizeMenu = nullptr;
    // --- end of settings list ---

public:
    // --- Friend actions and key verification (ScrSessionFriends.cpp) ------------------
    void showUser(PeltoCore::PeltoUser *user);
    // The friends list row of the user with that database id becomes current.
    void selectFriend(int rowKey);
    void setContacts(const QList<Contact *> &contacts);
    void clearContacts();
    void relayoutFriends();
    void setFriendlessVisible(bool visible);
    // Every row of the friends list, in order (the new conversation page's search).
    QList<UserMember *> friendRows() const;
    void setBlockListMode(bool allowList);
    UserDelegate *friendsDelegate() const;
    // The network state last shown (0: connected).
    int networkState() const { return lastNetworkState; }
    // The logged-in user's name as the core gives it, held by the session.
    static QString loggedInUserName();

public slots:
    void onStarUser();
    void onNickname();
    void onTrashUser(QString user);
    void actDeleteUser();
    void actMessageUser();
    void actShowUser();
    void onBlockUser();
    void blockEntered(QString userid);
    void onDeleteBlockedUser(PeltoCore::PeltoUser *user);
    void newBlocklist();
    void onNewFriend(QString who);
    void onImportVerificationKey();
    void keyValidateCleanup();
    void keyValidateUserValidated();

private:
    // Construction: the main window for the new conversation and edit-friend
    // pages, the new-message controls (their index kept in
    // newMessageControlsIndex) and the friends page's delegate.
    void setupFriendPages();
    // The edit-friend page's key-verification part on or off.
    void setKeyVerificationEnabled(bool enabled);
    // The "Key Validation Request Sent" box.
    void showKeyValidationRequestSent(const QString &receiver);
    // Navigation: the friends page before it is shown (list mode); a user
    // offered to the new conversation page as a recipient; the new
    // conversation page made ready for a new message.
    void prepareFriendsPage();
    void offerRecipient(PeltoCore::PeltoUser *user);
    void prepareNewMessagePage();
    // A yes/no box over the screen; true for yes.
    bool confirmed(const QString &text);

    // What the friend pages ask of the main window and the screen; a child
    // object of the screen.
    PeltoPageHost *pageHost = nullptr;
    // --- end of friend actions ---

public:
    // --- Key verification request dialog (ScrSessionKeyRequest.cpp) -------------------
    void acceptKeyRequest(PeltoCore::PeltoMessage *message);

public slots:
    void keyValidateOnCancel();

private:
    ScrSessionKeyValidation *keyValidation = nullptr;
    // --- end of key verification request ---

public:
    // --- Account, password and device actions (ScrSessionAccount.cpp) -----------------
    // Connections of the change- and update-password pages.
    void connectPasswordPages();

public slots:
    void slotChangePasswordResponseHandler(bool success, QString message, bool forceLogout);
    void slotUpdatePasswordResponseHandler(bool success, QString message);
    void onDeviceClicked(MenuDevice *item);
    void onTerminate();
    void onMultipleDevices(bool enabled);

private:
    // Navigation: what the account, change-password and update-password
    // pages need before they are shown.
    void prepareAccountPage(PeltoSessionContext *context);
    void prepareChangePasswordPage(PeltoSessionContext *context);
    void prepareUpdatePasswordPage();
    // The page functors: a change or an update through the main window,
    // answered once by the matching response handler.
    void startPasswordChange(const QString &oldPw, const QString &newPw);
    void startPasswordUpdate(const QString &entered);
    // --- end of account actions ---

public:
    // --- Friend finder (ScrSessionImport.cpp) -----------------------------------------
    void loadFriendFinderSettings(QSettings *settings);
    void setGoogleContactsReady(bool ready);
    void setYahooContactsReady(bool ready);
    void setOutlookContactsReady(bool ready);

private:
    // --- end of friend finder ---

public:
    // --- Settings page actions (ScrSessionSettingsPages.cpp) --------------------------
    void clearIDConnectionInputs();
    int defaultDestructTime() const;

public slots:
    void setAutolock(int value, int previousVal);
    void onPhoneRemoveSlot(QString phone);
    void phoneAddedSlot(bool success);
    void phoneRemovedSlot(bool);
    void onEmailAddSlot(QString email);
    void emailAddedSlot(bool success);
    void onEmailRemoveSlot(QString email);
    void emailRemovedSlot(bool);
    void handleSuperShredderProgress(int percentDone);
    void shredDone(bool completed);

private:
    // Construction: the support address and name on the privacy page.
    void setupSupportPage();
    // Navigation: what the pages need before (and the destruction page also
    // after) they are shown.
    void prepareIDConnectionsPage(PeltoSessionContext *context);
    void prepareShredderPage(PeltoSessionContext *context);
    void prepareBlockListPage(PeltoSessionContext *context);
    void prepareDefaultDestructionPage(PeltoSessionContext *context);
    void finishDefaultDestructionPage(PeltoSessionContext *context);
    // The ID connections page's phone list holds the number (any case).
    bool hasPhoneConnection(const QString &formatted) const;
    // The page's phone entry enabled and focused again, its text kept.
    void enablePhoneInput();
    // --- end of settings page actions ---

public:
    // --- Compose area and list helpers (ScrSessionCompose.cpp) ------------------------
    QString takeMessageText();
    AttachmentWidget *attachmentWidget(int slot) const;
    QImage attachmentImage(int slot) const;
    QByteArray attachmentData(int slot) const;
    void enableComposeTools();
    void disableComposeTools();
    void disableCaptureButtons();
    void focusMessageEntry();
    void showSendFailure(const QString &text, bool offerOthers);
    void setConvoList(PeltoNotifyList *list);
    PeltoCore::PeltoConvo *currentConvo() const;
    void applyConvoTag(PeltoCore::PeltoConvo *convo);
    void fillConvofind(QObject *request);
    static QString destructTimeText(qint64 seconds);
    static QString destructPlaceholderText(qint64 seconds, bool enterHint);
    // The compose box's text, left in the box.
    QString messageText() const;
    // The destruct time chosen for the next message; -1 follows the account.
    int chosenDestructTime() const { return composeDestructTime; }
    // The failure box of one failed send: its buttons act on that message.
    void showSendFailure(const QString &text, bool offerOthers, PeltoCore::PeltoMessage *failed);

public slots:
    void showError(const QString &errmsg) override;
    void slotMessageInputTextChanged();
    void setDestructTag(long timeout);
    void onConvoEdit();
    void peltoMsgFromLink(QString link);
    void onScroll();
    void playerDone();
    void playerPos(uint secs);
    void onPlayAni();
    void onMicAni();

private:
    static constexpr int AttachmentSlots = 3;
    QImage attachmentImages[AttachmentSlots];
    AttachmentWidget *attachments[AttachmentSlots] = {nullptr, nullptr, nullptr};
    unsigned composeCharacterCount = 0;
    int micFrame = 0;
    // --- end of compose area ---

public:
    // --- Compose and send (ScrSessionCompose.cpp / ScrSessionSend.cpp) ---------------
    void resetComposer();
    void resetCaptureArea();
    void setComposeDestructTime(int seconds);
    void setDestructSliderSeconds(int seconds);
    bool addImageAttachment(const QImage &image);
    bool attachFile(const QString &path);
    void showAttachmentLimit();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Attachments share fewer bytes than this.
    static constexpr qint64 AttachmentSizeLimit = 5000000;
    int attachmentSendSize(int slot) const;
    int attachmentsSendSize() const;
    int fileSendSize(const QFileInfo &file) const;
    int showAttachmentTooLarge();
    int showInvalidAttachment(QString text);
    int showInvalidFileType();
    // True while the attachment file chooser runs: Return sends nothing.
    static bool enterSuppressed;

public slots:
    void onAttachmentButtonClicked();
    void onDropFile();
    void checkAvailable();
    void onRemoveAttachment();
    void onMsgSlider();
    void onMsgDestructValueChanged(int value);
    void onMsgDestructSliderReleased();
    void onDestruct(ulong timer);

private:
    // -1: follow the account's default.
    int composeDestructTime = -1;
    bool returnKeys(QObject *watched, QEvent *event);
    bool composeKey(QKeyEvent *event);
    void dropOnAttachmentButton(QDropEvent *event);
    void attachChosenFiles(const QStringList &paths, bool video);
    QImage fileIconImage(const QFileInfo &file) const;
    bool fitsSendLimit(const QFileInfo &file) const;
    int firstEmptySlot() const;
    int accountDefaultDestructTime() const;
    int showComposeBox(const QString &title, const QString &text);
    // Return/Enter in the compose box: armed to send on release, and the
    // modifiers seen with the press.
    bool sendArmed = false;
    bool ctrlHeld = false;
    bool shiftHeld = false;
    // Time of the last Return/Enter release anywhere: a press of the same
    // time is the held key repeating.
    ulong returnReleaseTime = 0;
    // The destruct slider was moved, and released, since its frame opened.
    bool sliderUsed = false;
    bool sliderReleased = false;
    // --- end of compose and send ---

public:
    // --- Message list interactions (ScrSessionMessages.cpp) ---------------------------
    void closePopups() override;
    PeltoCore::PeltoMessage *currentMessage() const;

public slots:
    void onMessageClicked(QListWidgetItem *item);
    void onMessageOpen();
    void onShowErrors();
    void onShowErrors(PeltoCore::PeltoMessage *msg);
    void onMessageContext(QPoint pos);

private:
    void closeVoicePlayer();
    void fillMessageMenu(QMenu &menu, PeltoCore::PeltoMessage *message);
    void runMenu(QMenu &menu, const QPoint &globalPos);
    // An outgoing message the server has given its ID.
    static bool hasServerId(PeltoCore::PeltoMessage *message);

    bool messageMenuOpen = false;
    // A scroll of the message list to its end is queued behind new rows.
    bool scrollQueued = false;
    // --- end of message list ---

public:
    // --- Voice messages (ScrSessionVoice.cpp) -----------------------------------------
    // A Return/Enter release while the voice panel is open: sends the clip
    // unless a recording is yet to be stopped (state 1). True when the
    // release was taken, false when it belongs to the compose box.
    bool voiceReturnReleased();
    bool isVoicePanelOpen() const;
    // The destruct time a voice clip goes out with, 0 for the account's.
    int voiceClipTtl() const;
    // The one timed popup (voice panel hints, camera hint), or null.
    QWidget *currentPopup() const { return popup; }

public slots:
    void onRecord();
    void recording();
    void playback();
    void playbackDone();
    void audioPos(uint secs);
    void cancelRecord();
    void audioPopup(QString text, long timeout);
    void audioPopup(QString text);
    void onRecordingDurationChanged(qlonglong duration);
    void onPlaybackDurationChanged(qlonglong duration);

private:
    // The voice clip being recorded.
    QByteArray recordBuffer;
    QByteArray playbackBuffer;
    // The panel's widgets and states; made by setupMediaDevices.
    VoicePanel *voicePanel = nullptr;
    // The panel's popup is the screen's one popup (the tick expires it).
    void adoptVoicePopup();
    // --- end of voice messages ---

public:
    // --- Video and photo capture (ScrSessionCapture.cpp) ------------------------------
    void stopAllMedia();
    // False when no attachment slot is free.
    bool attachRecordedVideo(const QImage &thumbnail, const QFileInfo &file);
    // The video answer to a key verification request: the tips, then the
    // key video page with its recorder.
    void startKeyVideo(PeltoCore::PeltoMessage *request);
    ScrSessionKeyValidation *keyVideoRecorder() const { return keyValidation; }

public slots:
    void onCamera();
    void onSnapshot();
    void onRecordVideo();
    void onVideoTimer();
    void onBackToConvoButtonClicked();
    void cancelAV();
    void onCameraBrightnessSliderValueChanged(int);
    void onProcessFinished(int);

private:
    // Construction: the camera preview label and the voice recorder and
    // player set-up.
    void setupMediaDevices();
    void showCameraHint();
    QString recordingPath() const;

    int cameraIndex = 0;
    // 0..59, one step per video timer tick; picks the animation icon.
    int videoFrame = 0;
    bool processing = false;
    int secondsLeft = 30;
    // --- end of capture ---

public:
    // --- Conversation switching (ScrSessionConvos.cpp) --------------------------------
    void openConvo(PeltoCore::PeltoConvo *convo, PeltoNotifyList *messages);
    void setUserList(PeltoNotifyList *users, PeltoNotifyList *contacts);

public slots:
    void showConvo(PeltoCore::PeltoConvo *convo);
    void onConvoEdit(QListWidgetItem *item);
    void onConvoClicked(QListWidgetItem *item);
    void onConvoSelected();
    void onConvoKill();
    void onConvoContext(QPoint pos);
    void onFriendsContext(QPoint pos);

private:
    // The session plugin's style step: true when the conversation list is
    // to get its overlay.
    bool styleConversationList();
    ConvoMember *rowOfConvo(PeltoCore::PeltoConvo *convo) const;
    void closeConvoView();
    void showRecipients(PeltoCore::PeltoConvo *convo);
    void restoreDraft(PeltoCore::PeltoConvo *convo);
    QString convoRemovalName(PeltoCore::PeltoConvo *convo, int width, const QFontMetrics &metrics,
                             bool &richText) const;

    // Started by the first conversation click, restarted by each.
    QElapsedTimer convoClickTimer;
    // --- end of conversation switching ---

public:
    // --- Window collapse, expand and geometry (ScrSessionGeometry.cpp) ----------------
    void adoptGeometry(peltoScreen *previous) override;
    void setSavedGeometry(const QRect &rect);
    void expand() override;
    bool isExpanded() const { return expanded; }
    int expandedWidthValue() const { return expandedWidth; }
    void setExpandedWidth(int width) { expandedWidth = width; }

    void collapse();

public slots:
    void contentStackHandleCollapseButtonSlot();

private:
    QList<QPoint> positionHistory;
    QList<QSize> sizeHistory;
    bool expanded = true;
    int expandedWidth = 0;
    int minimumWidthLimit = 0;
    int maximumWidthLimit = 0;
    QRect savedGeometry;
    bool maximised = false;
    void followConvoViewport();
    void trackWindowGeometry(QObject *watched, QEvent *event);
    // --- end of geometry ---
};
