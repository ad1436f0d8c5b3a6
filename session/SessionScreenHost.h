#pragma once

// What the session screen asks of the main window: the requests its controls
// start, the media the main window owns, the session state it reads and the
// reports it follows. The main window stands above the screen and builds it,
// so the screen reaches it only through this interface
// (mainwindow/PeltoMainSessionHost forwards to the main window).
//
// Threads: GUI thread only. The signals are emitted in the thread the main
// window emits its own in; queued receivers get them in the GUI thread.

#include "app/PeltoUtil.h"
#include "services/PeltoService.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

class Contact;
class PeltoNotifyList;
class QAction;
class QAudioDeviceInfo;
class QCloseEvent;
class VoiceMedia;
class peltoScreen;

namespace PeltoCore {
class PeltoConvo;
class PeltoDevice;
class PeltoMessage;
class PeltoUser;
} // namespace PeltoCore

class SessionScreenHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SessionScreenHost() override = default;

    // --- The window and the session's state ------------------------------------
    virtual peltoScreen *currentScreen() = 0;
    // Hides to the tray, or ends the program where there is no tray.
    virtual void handleCloseEvent(QCloseEvent *event) = 0;
    virtual void trayShow() = 0;
    virtual void copyToClipboard(const QString &text) = 0;
    // Feature switches; bit 0x80 is always clear.
    virtual unsigned featureFlags() = 0;
    virtual bool loggedIn() = 0;
    // Called by the tick: false unless the session screen is current.
    virtual bool checkRelogin() = 0;
    virtual void logout(bool isclosing, PeltoUtil::logoff_t reason) = 0;
    virtual QString supportAddress() = 0;
    virtual bool allowListMode() = 0;
    virtual PeltoCore::PeltoUser *currentUser() = 0;
    // The open conversation's messages, or null.
    virtual PeltoNotifyList *convoMessages() = 0;
    virtual QString userDisplayName(PeltoCore::PeltoUser *user) = 0;
    virtual QString userIdText(PeltoCore::PeltoUser *user) = 0;
    virtual bool isLoggedInUser(const QString &name) = 0;

    // --- Messages ---------------------------------------------------------------
    virtual void messageStart() = 0;
    virtual void refreshStart() = 0;
    virtual bool openMessage(PeltoCore::PeltoMessage *message) = 0;
    virtual void resendMessage(PeltoCore::PeltoMessage *message, bool toReachable) = 0;
    virtual void deleteFailedMessage(PeltoCore::PeltoMessage *message) = 0;
    virtual unsigned secondsSinceConvoActivity() = 0;
    virtual void setDestruct() = 0;
    virtual void sendKeyVerificationStart() = 0;
    virtual void sendKeyVerificationVideo(const QByteArray &video) = 0;
    virtual void sendAndDeleteMsg(PeltoCore::PeltoUser *recipient, const QString &messageText) = 0;
    virtual bool verifyCurrentUserKey(const QString &key) = 0;
    virtual void userVerifiedHook() = 0;
    virtual void composeEmail(const QString &subject, const QString &body) = 0;

    // --- Friends and conversations ---------------------------------------------
    virtual void addUser(const QString &user) = 0;
    virtual void adduserStart(const QString &id) = 0;
    virtual void openUser(PeltoCore::PeltoUser *user) = 0;
    virtual void showUser(PeltoCore::PeltoUser *user) = 0;
    virtual void messageUser(PeltoCore::PeltoUser *user) = 0;
    virtual void deleteUser(PeltoCore::PeltoUser *user) = 0;
    virtual void starUser() = 0;
    virtual void trashUser() = 0;
    virtual void setNickname(const QString &name) = 0;
    virtual void privacyStart() = 0;
    virtual void privacyStart(const QString &userid) = 0;
    virtual void privacyStart(PeltoCore::PeltoUser *user) = 0;
    virtual void openConvo(PeltoCore::PeltoConvo *convo) = 0;
    virtual void killConvo(PeltoCore::PeltoConvo *convo) = 0;
    virtual void specifiedConvoStart(const QString &destID) = 0;
    virtual void groupconvoStart(PeltoCore::PeltoConvo *existing) = 0;
    virtual void userconvoFind() = 0;
    virtual void contactStart(Contact *contact) = 0;
    virtual void contactFind(Contact *contact) = 0;

    // --- Account and settings pages ---------------------------------------------
    virtual void cancelAccount() = 0;
    virtual void suspend(PeltoCore::PeltoDevice *device) = 0;
    virtual void terminateStart(const QString &password) = 0;
    virtual void syncStateStart(bool enabled) = 0;
    virtual void initiateUpdatePassword() = 0;
    virtual void changePasswordStart(const QString &oldPassword, const QString &newPassword) = 0;
    virtual void updatePasswordStart(const QString &newPassword) = 0;
    virtual void connectionsStart() = 0;
    virtual void notificationsStart() = 0;
    virtual void shredStart() = 0;
    virtual void autolockStart() = 0;
    virtual void finderStart() = 0;
    virtual void blocklistStart() = 0;
    virtual void destructStart() = 0;
    virtual void autounlockmsgsStart() = 0;
    virtual void supportStart() = 0;
    virtual void setAutologoff(ulong seconds) = 0;
    virtual void setEmail(const QString &email, bool remove) = 0;
    virtual bool setPhone(const QString &phone, bool remove) = 0;
    virtual void setFinder(bool enabled) = 0;

    // --- Media --------------------------------------------------------------------
    virtual int cameraCount() = 0;
    virtual bool startCamera(int cameraIndex, const QAudioDeviceInfo &audioInput) = 0;
    virtual void stopCamera() = 0;
    virtual void setCameraBrightness(int value) = 0;
    virtual void startVideoRecording(const QString &filePath) = 0;
    virtual int stopVideoRecording() = 0;
    virtual bool isVideoRecording() = 0;
    virtual void destroyAudioRecorder() = 0;
    virtual bool createAudioPlayer(const QAudioDeviceInfo &audioOutput, const QByteArray &clip) = 0;
    virtual void destroyAudioPlayer() = 0;
    virtual bool toggleAudioPlayback() = 0;
    // The voice recorder and clip player, made on first use.
    virtual VoiceMedia *voiceMedia() = 0;

public slots:
    // What the screen's actions and pages start directly.
    virtual void killMessage() = 0;
    virtual void resendStart() = 0;
    virtual void copyMessage() = 0;
    virtual void resetMessageCheck() = 0;
    virtual void devinfoStart() = 0;
    virtual void slotChangePasswordShow() = 0;
    virtual void audioStart() = 0;
    virtual void cameraSnapshot() = 0;
    virtual void setFontSize(QAction *action) = 0;
    virtual void userconvoStart() = 0;
    virtual void switchlistStart() = 0;
    virtual void setIcon(QImage image) = 0;
    virtual void setShredderState(bool enabled) = 0;
    virtual void setShredderSpeed(int value) = 0;
    virtual void startSuperShredder() = 0;
    virtual void stopSuperShredder() = 0;
    virtual void setContacts(bool enabled) = 0;
    virtual void setGoogleContacts(bool enabled) = 0;
    virtual void setYahooContacts(bool enabled) = 0;
    virtual void setOutlookContacts(bool enabled) = 0;

signals:
    // The main window's reports, as it emits them.
    void sigVisible(bool visible);
    void loggingout();
    void networkStatusSignal(PeltoService::svcNetStatus_t status);
    void signalPasswordChangeReceived();
    void signalChangePasswordCompleted(bool success, QString message, bool forceLogout);
    void connectionDone(bool success);
    void sigUserconvoStart(void *user);
    void sigContactStart(void *contact);
    void sigFriendlessVisible(bool visible);
    void userKeyValidated();
    void sendMessageFailed(QString message);
    void sigSentKeyValidationRequest(QString receiver);
    void recordingDurationChanged(qlonglong duration);
    void playbackDurationChanged(qlonglong duration);
};
