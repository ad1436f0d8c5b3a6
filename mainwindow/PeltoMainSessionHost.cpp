/*
 * Stands between the session screen and the main window, so the screen depends on the
 * SessionScreenHost interface instead of on peltoMain. Control runs both ways: the methods forward
 * the screen's requests to the main window, and the constructor ties the main window's signals to
 * the host's signals of the same names. Nothing is cached, so each getter gives the main window's
 * state at the time of the call. The main window pointer is never checked for null and must stay
 * valid as long as the host is used.
 */
#include "mainwindow/PeltoMainSessionHost.h"

#include "mainwindow/peltoMain.h"

PeltoMainSessionHost::PeltoMainSessionHost(peltoMain *main)
    : SessionScreenHost(main)
    , main(main)
{
    // A direct relay runs inside the main window's own emit, so the screen's slots that are
    // connected directly have finished when that emit returns. A queued relay would arrive later,
    // when the state read back through this host could already have changed.
    const auto relay = Qt::DirectConnection;
    // Signals are joined to signals, so no slots are needed in between. A signal without a line
    // here never reaches the screen through this host, and nothing reports the gap; signatures
    // that don't match fail at compile time.
    connect(main, &peltoMain::sigVisible, this, &SessionScreenHost::sigVisible, relay);
    connect(main, &peltoMain::loggingout, this, &SessionScreenHost::loggingout, relay);
    connect(main, &peltoMain::networkStatusSignal, this, &SessionScreenHost::networkStatusSignal, relay);
    connect(main, &peltoMain::signalPasswordChangeReceived, this, &SessionScreenHost::signalPasswordChangeReceived,
            relay);
    connect(main, &peltoMain::signalChangePasswordCompleted, this,
            &SessionScreenHost::signalChangePasswordCompleted, relay);
    connect(main, &peltoMain::connectionDone, this, &SessionScreenHost::connectionDone, relay);
    connect(main, &peltoMain::sigUserconvoStart, this, &SessionScreenHost::sigUserconvoStart, relay);
    connect(main, &peltoMain::sigContactStart, this, &SessionScreenHost::sigContactStart, relay);
    connect(main, &peltoMain::sigFriendlessVisible, this, &SessionScreenHost::sigFriendlessVisible, relay);
    connect(main, &peltoMain::userKeyValidated, this, &SessionScreenHost::userKeyValidated, relay);
    connect(main, &peltoMain::sendMessageFailed, this, &SessionScreenHost::sendMessageFailed, relay);
    connect(main, &peltoMain::sigSentKeyValidationRequest, this, &SessionScreenHost::sigSentKeyValidationRequest,
            relay);
    connect(main, &peltoMain::recordingDurationChanged, this, &SessionScreenHost::recordingDurationChanged, relay);
    connect(main, &peltoMain::playbackDurationChanged, this, &SessionScreenHost::playbackDurationChanged, relay);
}

peltoScreen *PeltoMainSessionHost::currentScreen()
{
    return main->currentScreen();
}

void PeltoMainSessionHost::handleCloseEvent(QCloseEvent *event)
{
    // The event object itself is handed on, so whether the main window accepts or ignores it is
    // visible to the caller afterwards.
    main->handleCloseEvent(event);
}

void PeltoMainSessionHost::trayShow()
{
    main->trayShow();
}

void PeltoMainSessionHost::copyToClipboard(const QString &text)
{
    main->copyToClipboard(text);
}

unsigned PeltoMainSessionHost::featureFlags()
{
    // Read from the field on each call, so a later change of the flags is seen without any notice
    // to the screen.
    return main->featureFlags;
}

bool PeltoMainSessionHost::loggedIn()
{
    return main->loggedIn;
}

bool PeltoMainSessionHost::checkRelogin()
{
    return main->checkRelogin();
}

void PeltoMainSessionHost::logout(bool isclosing, PeltoUtil::logoff_t reason)
{
    main->logout(isclosing, reason);
}

QString PeltoMainSessionHost::supportAddress()
{
    return main->supportAddress;
}

bool PeltoMainSessionHost::allowListMode()
{
    return main->allowListMode;
}

PeltoCore::PeltoUser *PeltoMainSessionHost::currentUser()
{
    // Hands out the main window's own pointer, not a copy of the user. It can differ from one call
    // to the next, so ask again instead of keeping it.
    return main->currentUser;
}

PeltoNotifyList *PeltoMainSessionHost::convoMessages()
{
    // This is the list the main window itself works with: a change made through the pointer is a
    // change to the main window's data.
    return main->convoMessages;
}

QString PeltoMainSessionHost::userDisplayName(PeltoCore::PeltoUser *user)
{
    return main->userDisplayName(user);
}

QString PeltoMainSessionHost::userIdText(PeltoCore::PeltoUser *user)
{
    return main->userIdText(user);
}

bool PeltoMainSessionHost::isLoggedInUser(const QString &name)
{
    return main->isLoggedInUser(name);
}

void PeltoMainSessionHost::messageStart()
{
    main->messageStart();
}

void PeltoMainSessionHost::refreshStart()
{
    main->refreshStart();
}

bool PeltoMainSessionHost::openMessage(PeltoCore::PeltoMessage *message)
{
    // The result is passed back here, unlike in PeltoMainMessageHost, which calls the same method
    // of the main window.
    return main->openMessage(message);
}

void PeltoMainSessionHost::resendMessage(PeltoCore::PeltoMessage *message, bool toReachable)
{
    main->resendMessage(message, toReachable);
}

void PeltoMainSessionHost::deleteFailedMessage(PeltoCore::PeltoMessage *message)
{
    main->deleteFailedMessage(message);
}

unsigned PeltoMainSessionHost::secondsSinceConvoActivity()
{
    return main->secondsSinceConvoActivity();
}

void PeltoMainSessionHost::setDestruct()
{
    main->setDestruct();
}

void PeltoMainSessionHost::sendKeyVerificationStart()
{
    main->sendKeyVerificationStart();
}

void PeltoMainSessionHost::sendKeyVerificationVideo(const QByteArray &video)
{
    main->sendKeyVerificationVideo(video);
}

void PeltoMainSessionHost::sendAndDeleteMsg(PeltoCore::PeltoUser *recipient, const QString &messageText)
{
    main->sendAndDeleteMsg(recipient, messageText);
}

bool PeltoMainSessionHost::verifyCurrentUserKey(const QString &key)
{
    // Only hands back the verdict; userVerifiedHook() is a separate call that this method doesn't
    // make.
    return main->verifyCurrentUserKey(key);
}

void PeltoMainSessionHost::userVerifiedHook()
{
    main->userVerifiedHook();
}

void PeltoMainSessionHost::composeEmail(const QString &subject, const QString &body)
{
    main->composeEmail(subject, body);
}

void PeltoMainSessionHost::addUser(const QString &user)
{
    main->addUser(user);
}

void PeltoMainSessionHost::adduserStart(const QString &id)
{
    main->adduserStart(id);
}

void PeltoMainSessionHost::openUser(PeltoCore::PeltoUser *user)
{
    main->openUser(user);
}

void PeltoMainSessionHost::showUser(PeltoCore::PeltoUser *user)
{
    main->showUser(user);
}

void PeltoMainSessionHost::messageUser(PeltoCore::PeltoUser *user)
{
    main->messageUser(user);
}

void PeltoMainSessionHost::deleteUser(PeltoCore::PeltoUser *user)
{
    main->deleteUser(user);
}

void PeltoMainSessionHost::starUser()
{
    // Takes no user, so which one is meant depends on the main window's state at the time of the
    // call; trashUser() works the same way.
    main->starUser();
}

void PeltoMainSessionHost::trashUser()
{
    main->trashUser();
}

void PeltoMainSessionHost::setNickname(const QString &name)
{
    main->setNickname(name);
}

// The three overloads are chosen by argument type. A bare nullptr picks the PeltoUser one, since
// converting to a pointer ranks above building a QString.
void PeltoMainSessionHost::privacyStart()
{
    main->privacyStart();
}

void PeltoMainSessionHost::privacyStart(const QString &userid)
{
    main->privacyStart(userid);
}

void PeltoMainSessionHost::privacyStart(PeltoCore::PeltoUser *user)
{
    main->privacyStart(user);
}

void PeltoMainSessionHost::openConvo(PeltoCore::PeltoConvo *convo)
{
    main->openConvo(convo);
}

void PeltoMainSessionHost::killConvo(PeltoCore::PeltoConvo *convo)
{
    main->killConvo(convo);
}

void PeltoMainSessionHost::specifiedConvoStart(const QString &destID)
{
    main->specifiedConvoStart(destID);
}

void PeltoMainSessionHost::groupconvoStart(PeltoCore::PeltoConvo *existing)
{
    main->groupconvoStart(existing);
}

void PeltoMainSessionHost::userconvoFind()
{
    main->userconvoFind();
}

void PeltoMainSessionHost::contactStart(Contact *contact)
{
    main->contactStart(contact);
}

void PeltoMainSessionHost::contactFind(Contact *contact)
{
    main->contactFind(contact);
}

void PeltoMainSessionHost::cancelAccount()
{
    main->cancelAccount();
}

void PeltoMainSessionHost::suspend(PeltoCore::PeltoDevice *device)
{
    main->suspend(device);
}

void PeltoMainSessionHost::terminateStart(const QString &password)
{
    // Only the password is passed, while the login screen's host interface asks for an id as well.
    main->terminateStart(password);
}

void PeltoMainSessionHost::syncStateStart(bool enabled)
{
    main->syncStateStart(enabled);
}

void PeltoMainSessionHost::initiateUpdatePassword()
{
    main->initiateUpdatePassword();
}

void PeltoMainSessionHost::changePasswordStart(const QString &oldPassword, const QString &newPassword)
{
    // Both passwords are QStrings, so the compiler can't notice a swap: the old one comes first.
    // updatePasswordStart() takes the new one only.
    main->changePasswordStart(oldPassword, newPassword);
}

void PeltoMainSessionHost::updatePasswordStart(const QString &newPassword)
{
    main->updatePasswordStart(newPassword);
}

void PeltoMainSessionHost::connectionsStart()
{
    main->connectionsStart();
}

void PeltoMainSessionHost::notificationsStart()
{
    main->notificationsStart();
}

void PeltoMainSessionHost::shredStart()
{
    main->shredStart();
}

void PeltoMainSessionHost::autolockStart()
{
    main->autolockStart();
}

void PeltoMainSessionHost::finderStart()
{
    main->finderStart();
}

void PeltoMainSessionHost::blocklistStart()
{
    main->blocklistStart();
}

void PeltoMainSessionHost::destructStart()
{
    main->destructStart();
}

void PeltoMainSessionHost::autounlockmsgsStart()
{
    main->autounlockmsgsStart();
}

void PeltoMainSessionHost::supportStart()
{
    main->supportStart();
}

void PeltoMainSessionHost::setAutologoff(ulong seconds)
{
    main->setAutologoff(seconds);
}

void PeltoMainSessionHost::setEmail(const QString &email, bool remove)
{
    main->setEmail(email, remove);
}

bool PeltoMainSessionHost::setPhone(const QString &phone, bool remove)
{
    // Reports a result to the screen, while setEmail() gives none.
    return main->setPhone(phone, remove);
}

void PeltoMainSessionHost::setFinder(bool enabled)
{
    main->setFinder(enabled);
}

int PeltoMainSessionHost::cameraCount()
{
    return main->cameraCount();
}

bool PeltoMainSessionHost::startCamera(int cameraIndex, const QAudioDeviceInfo &audioInput)
{
    // The result must be checked by the caller: a false is only passed on, with no retry or
    // message here.
    return main->startCamera(cameraIndex, audioInput);
}

void PeltoMainSessionHost::stopCamera()
{
    main->stopCamera();
}

void PeltoMainSessionHost::setCameraBrightness(int value)
{
    main->setCameraBrightness(value);
}

void PeltoMainSessionHost::startVideoRecording(const QString &filePath)
{
    main->startVideoRecording(filePath);
}

int PeltoMainSessionHost::stopVideoRecording()
{
    // The number goes back exactly as the main window returns it.
    return main->stopVideoRecording();
}

bool PeltoMainSessionHost::isVideoRecording()
{
    return main->isVideoRecording();
}

void PeltoMainSessionHost::destroyAudioRecorder()
{
    main->destroyAudioRecorder();
}

bool PeltoMainSessionHost::createAudioPlayer(const QAudioDeviceInfo &audioOutput, const QByteArray &clip)
{
    // Creating and toggling report their result, destroying doesn't. PeltoMainMessageHost ends in
    // the same destroyAudioPlayer(), so a call from the message list and one from the session
    // screen do the same thing.
    return main->createAudioPlayer(audioOutput, clip);
}

void PeltoMainSessionHost::destroyAudioPlayer()
{
    main->destroyAudioPlayer();
}

bool PeltoMainSessionHost::toggleAudioPlayback()
{
    return main->toggleAudioPlayback();
}

VoiceMedia *PeltoMainSessionHost::voiceMedia()
{
    return main->voiceMedia();
}

void PeltoMainSessionHost::killMessage()
{
    // No message is passed, here or in resendStart() and copyMessage(): the main window has to
    // know which one is meant, so its state must be right before the call.
    main->killMessage();
}

void PeltoMainSessionHost::resendStart()
{
    main->resendStart();
}

void PeltoMainSessionHost::copyMessage()
{
    main->copyMessage();
}

void PeltoMainSessionHost::resetMessageCheck()
{
    main->resetMessageCheck();
}

void PeltoMainSessionHost::devinfoStart()
{
    main->devinfoStart();
}

void PeltoMainSessionHost::slotChangePasswordShow()
{
    main->slotChangePasswordShow();
}

void PeltoMainSessionHost::audioStart()
{
    main->audioStart();
}

void PeltoMainSessionHost::cameraSnapshot()
{
    main->cameraSnapshot();
}

void PeltoMainSessionHost::setFontSize(QAction *action)
{
    main->setFontSize(action);
}

void PeltoMainSessionHost::userconvoStart()
{
    main->userconvoStart();
}

void PeltoMainSessionHost::switchlistStart()
{
    main->switchlistStart();
}

void PeltoMainSessionHost::setIcon(QImage image)
{
    // The image travels by value, but QImage shares its pixels until one copy is written to, so
    // the extra hop costs little.
    main->setIcon(image);
}

void PeltoMainSessionHost::setShredderState(bool enabled)
{
    main->setShredderState(enabled);
}

void PeltoMainSessionHost::setShredderSpeed(int value)
{
    main->setShredderSpeed(value);
}

void PeltoMainSessionHost::startSuperShredder()
{
    main->startSuperShredder();
}

void PeltoMainSessionHost::stopSuperShredder()
{
    main->stopSuperShredder();
}

void PeltoMainSessionHost::setContacts(bool enabled)
{
    // The main window passes the contact switches on to PeltoContactImport. That class may store a
    // different value than the one asked for, for example false when no contacts turn up, and it
    // reports through its view, not through a return value.
    main->setContacts(enabled);
}

void PeltoMainSessionHost::setGoogleContacts(bool enabled)
{
    main->setGoogleContacts(enabled);
}

void PeltoMainSessionHost::setYahooContacts(bool enabled)
{
    main->setYahooContacts(enabled);
}

void PeltoMainSessionHost::setOutlookContacts(bool enabled)
{
    main->setOutlookContacts(enabled);
}
