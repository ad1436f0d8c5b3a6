/*
 * Lets the session screen call main window operations through the SessionScreenHost interface
 * without knowing the peltoMain class. Each function after the constructor overrides one of that
 * interface, so a call on the base type arrives here by virtual dispatch. The one piece of state
 * is the pointer to the main window. Functions with a return value answer within the same call.
 */
#pragma once

#include "session/SessionScreenHost.h"

// A forward declaration is enough because the header only holds a pointer. Sources that call
// through the pointer need the full class.
class peltoMain;

// The main window as the session screen's host: forwards the screen's calls
// to the main window and relays the main window's reports to it. A child of
// the main window, built just before the screen.
//
// Threads: GUI thread only. The reports are relayed directly, in the thread
// the main window emits them in, so the screen's connections behave as if
// made to the main window itself.
class PeltoMainSessionHost : public SessionScreenHost
{
    Q_OBJECT
public:
    explicit PeltoMainSessionHost(peltoMain *main);

    // From here down, override has the compiler check every signature against SessionScreenHost. A
    // parameter changed in the base alone stops the build instead of leaving a function that is
    // silently never called.
    peltoScreen *currentScreen() override;
    void handleCloseEvent(QCloseEvent *event) override;
    void trayShow() override;
    void copyToClipboard(const QString &text) override;
    unsigned featureFlags() override;
    bool loggedIn() override;
    bool checkRelogin() override;
    void logout(bool isclosing, PeltoUtil::logoff_t reason) override;
    QString supportAddress() override;
    bool allowListMode() override;
    PeltoCore::PeltoUser *currentUser() override;
    PeltoNotifyList *convoMessages() override;
    QString userDisplayName(PeltoCore::PeltoUser *user) override;
    QString userIdText(PeltoCore::PeltoUser *user) override;
    bool isLoggedInUser(const QString &name) override;
    void messageStart() override;
    void refreshStart() override;
    bool openMessage(PeltoCore::PeltoMessage *message) override;
    void resendMessage(PeltoCore::PeltoMessage *message, bool toReachable) override;
    void deleteFailedMessage(PeltoCore::PeltoMessage *message) override;
    // Unsigned, so no negative value can signal a special case, and subtracting a larger number
    // from the result wraps round.
    unsigned secondsSinceConvoActivity() override;
    void setDestruct() override;
    void sendKeyVerificationStart() override;
    void sendKeyVerificationVideo(const QByteArray &video) override;
    void sendAndDeleteMsg(PeltoCore::PeltoUser *recipient, const QString &messageText) override;
    bool verifyCurrentUserKey(const QString &key) override;
    void userVerifiedHook() override;
    void composeEmail(const QString &subject, const QString &body) override;
    void addUser(const QString &user) override;
    void adduserStart(const QString &id) override;
    void openUser(PeltoCore::PeltoUser *user) override;
    void showUser(PeltoCore::PeltoUser *user) override;
    void messageUser(PeltoCore::PeltoUser *user) override;
    void deleteUser(PeltoCore::PeltoUser *user) override;
    void starUser() override;
    void trashUser() override;
    void setNickname(const QString &name) override;
    // Three forms chosen by argument: none, a QString or a PeltoUser pointer. A bare nullptr picks
    // the pointer form, since that conversion ranks above building a QString. Overriding one form
    // hides the base's others in this class, so keep all three declared.
    void privacyStart() override;
    void privacyStart(const QString &userid) override;
    void privacyStart(PeltoCore::PeltoUser *user) override;
    void openConvo(PeltoCore::PeltoConvo *convo) override;
    void killConvo(PeltoCore::PeltoConvo *convo) override;
    void specifiedConvoStart(const QString &destID) override;
    void groupconvoStart(PeltoCore::PeltoConvo *existing) override;
    void userconvoFind() override;
    void contactStart(Contact *contact) override;
    void contactFind(Contact *contact) override;
    void cancelAccount() override;
    void suspend(PeltoCore::PeltoDevice *device) override;
    void terminateStart(const QString &password) override;
    void syncStateStart(bool enabled) override;
    void initiateUpdatePassword() override;
    void changePasswordStart(const QString &oldPassword, const QString &newPassword) override;
    void updatePasswordStart(const QString &newPassword) override;
    void connectionsStart() override;
    void notificationsStart() override;
    void shredStart() override;
    void autolockStart() override;
    void finderStart() override;
    void blocklistStart() override;
    void destructStart() override;
    void autounlockmsgsStart() override;
    void supportStart() override;
    void setAutologoff(ulong seconds) override;
    void setEmail(const QString &email, bool remove) override;
    // Unlike setEmail, this gives the caller a result to check.
    bool setPhone(const QString &phone, bool remove) override;
    void setFinder(bool enabled) override;
    int cameraCount() override;
    // QAudioDeviceInfo is a Qt 5 class that Qt 6 replaced, so a port has to change this signature
    // together with the base's.
    bool startCamera(int cameraIndex, const QAudioDeviceInfo &audioInput) override;
    void stopCamera() override;
    void setCameraBrightness(int value) override;
    void startVideoRecording(const QString &filePath) override;
    int stopVideoRecording() override;
    bool isVideoRecording() override;
    void destroyAudioRecorder() override;
    // The clip comes as bytes in memory, not as a file path. QByteArray is implicitly shared, so
    // copying it does not duplicate the buffer.
    bool createAudioPlayer(const QAudioDeviceInfo &audioOutput, const QByteArray &clip) override;
    void destroyAudioPlayer() override;
    bool toggleAudioPlayback() override;
    VoiceMedia *voiceMedia() override;
    void killMessage() override;
    void resendStart() override;
    void copyMessage() override;
    void resetMessageCheck() override;
    void devinfoStart() override;
    void slotChangePasswordShow() override;
    void audioStart() override;
    void cameraSnapshot() override;
    void setFontSize(QAction *action) override;
    void userconvoStart() override;
    void switchlistStart() override;
    // Passing by value is cheap: QImage shares its pixels until a copy is modified.
    void setIcon(QImage image) override;
    void setShredderState(bool enabled) override;
    void setShredderSpeed(int value) override;
    void startSuperShredder() override;
    void stopSuperShredder() override;
    void setContacts(bool enabled) override;
    void setGoogleContacts(bool enabled) override;
    void setYahooContacts(bool enabled) override;
    void setOutlookContacts(bool enabled) override;
private:
    // Not owned. As a child, the host is deleted by the window's base class destructor, after
    // peltoMain's own has run, so a destructor added here must not call through this pointer.
    peltoMain *main;
};
