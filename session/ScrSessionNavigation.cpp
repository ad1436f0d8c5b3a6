// Page switching, the rail and Back, the settings rows, the page show
// operations and leaving or entering the screen.
#include "session/ScrSession.h"

#include "app/PeltoConfig.h"
#include "app/PeltoSessionContext.h"
#include "db/PeltoConvo.h"
#include "db/PeltoUser.h"
#include "forms/ui_ScrSession.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MenuConfig.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/RailButton.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/UserMember.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/PeltoSessionPage.h"

#include <QDesktopServices>
#include <QUrl>

// --- The page switch ---------------------------------------------------------------

void ScrSession::showContentPage(QWidget *widget)
{
    // The message input is emptied on every call, even when the page asked for is already shown,
    // so text that must survive a switch has to be saved beforehand.
    ui->message->clear();
    // Playback and recording end before the page changes. The message list delegate can be missing
    // here, and then the media steps are skipped with it.
    if (messageListDelegate) {
        messageListDelegate->finishPlaybackProgress();
        main->destroyAudioRecorder();
        main->destroyAudioPlayer();
        cancelRecord();
    }
    PeltoSessionPage *old = currentPage;
    if (!widget) {
        currentPage = nullptr;
    } else {
        currentPage = qobject_cast<PeltoSessionPage *>(widget);
        // Asking for the current page again calls neither pageShown nor pageLeft, so the page is
        // not set up a second time.
        if (currentPage && currentPage == old) {
            ui->contentStack->setCurrentWidget(widget);
            return;
        }
        // The order matters: pageShown runs before the stack switches and pageLeft after it, so
        // the new page is prepared before it appears and the old one is told only once it is out
        // of sight. A widget that is not a PeltoSessionPage leaves currentPage null and gets no
        // call.
        if (currentPage)
            currentPage->pageShown();
    }
    // A null widget leaves the stack where it is; only the current page goes.
    if (widget)
        ui->contentStack->setCurrentWidget(widget);
    if (old && old != currentPage)
        old->pageLeft();
}

void ScrSession::onPageChanged(int page)
{
    if (!PeltoSessionContext::current()) {
        convoListDelegate->setSelectionVisible(false);
        return;
    }
    if (ui->contentStack->currentWidget() == ui->messagesPage) {
        convoListDelegate->setSelectionVisible(true);
        setNewMessageButtonActive(false);
        ui->message->setFocus(Qt::OtherFocusReason);
        // textCursor() returns a copy, so the move to the start has no effect on the input until
        // the cursor is handed back with setTextCursor.
        QTextCursor cursor = ui->message->textCursor();
        cursor.movePosition(QTextCursor::Start);
        ui->message->setTextCursor(cursor);
    } else {
        leaveMessagesPage();
    }
    // Until the last line of this method previousPageIndex still names the page being left.
    // Updating it any earlier would hide that the shredder page was left, and the shredding would
    // not be stopped.
    if (previousPageIndex == ShredderPage)
        main->stopSuperShredder();
    previousPageIndex = page;
}

// Puts the messages page back into its resting state: media off, the popup gone, and the message
// list and input shown in place of the capture frames. onPageChanged runs it on arrival at any
// other page, so the steps also have to work when nothing was active.
void ScrSession::leaveMessagesPage()
{
    convoListDelegate->setSelectionVisible(false);
    main->stopCamera();
    videoTimer.stop();
    ui->videoStatus->clear();
    ui->videoStatus1->clear();
    ui->videoRecordButton->setIcon(QIcon(QStringLiteral(":/images/record_new")));
    if (popup) {
        // The screen owns the popup. Setting the pointer to null keeps a later call, or switchTo,
        // from deleting it a second time.
        delete popup;
        popup = nullptr;
        popupExpiry = 0;
    }
    ui->cameraFrame->hide();
    ui->audioFrame->hide();
    ui->playerFrame->hide();
    ui->messageFrame->show();
    ui->msgControls->show();
    ui->lvMessages->show();
    ui->cancel1->hide();
    ui->spacer1->hide();
    main->destroyAudioRecorder();
    main->destroyAudioPlayer();
}

bool ScrSession::isMessagesPageShown() const
{
    return ui->contentStack->currentIndex() == ui->contentStack->indexOf(ui->messagesPage);
}

// --- Rail and Back -------------------------------------------------------------------

void ScrSession::showUsersClicked()
{
    stopAllMedia();
    expand();
    showFriends();
}

void ScrSession::showOptions()
{
    stopAllMedia();
    expand();
    showContentPage(ui->optionsPage);
    keyValidateCleanup();
    setFriendsButtonActive(false);
    setOptionsButtonActive(true);
    setNewMessageButtonActive(false);
}

void ScrSession::showFriends()
{
    if (UserDelegate *delegate = friendsDelegate())
        delegate->refreshNewBadges();
    prepareFriendsPage();
    showContentPage(ui->friendsPage);
    keyValidateCleanup();
    activateFriendsButton();
    setOptionsButtonActive(false);
    setNewMessageButtonActive(false);
    // The conversation is loaded afresh the next time it is opened.
    if (auto *row = dynamic_cast<ConvoMember *>(ui->lvConvos->currentItem())) {
        // The static cast relies on the rows of this list holding conversations in object; a row
        // without one is skipped.
        if (auto *convo = static_cast<PeltoCore::PeltoConvo *>(row->object))
            convo->messagesLoaded = false;
    }
}

void ScrSession::showConvos()
{
    keyValidateCleanup();
    setFriendsButtonActive(false);
    setOptionsButtonActive(false);
    setNewMessageButtonActive(false);
    if (ui->lvConvos->count() == 0)
        return;
    // openRow is null after screenActivated or switchTo until something sets it, and a null item
    // leaves the list without a current row.
    ui->lvConvos->setCurrentItem(convoListDelegate->openRow);
    showContentPage(ui->messagesPage);
    emit scroll();
}

void ScrSession::onAddUser()
{
    stopAllMedia();
    expand();
    keyValidateCleanup();
    setFriendsButtonActive(false);
    setOptionsButtonActive(false);
    ui->addUser->setActive(true);
    convoListDelegate->setSelectionVisible(false);
    prepareNewMessagePage();
    showContentPage(ui->convoPage);
    enableComposeTools();
}

void ScrSession::cancelConvo()
{
    if (ui->lvConvos->count() == 0)
        showFriends();
    else
        showContentPage(ui->messagesPage);
}

void ScrSession::editFriendBack()
{
    // returnPage is set by onUserClicked and selectUser when they open the user page. The block
    // list is the one page Back returns to directly; from anywhere else it leads to the friends.
    if (returnPage == ui->blocklistPage)
        showBlockListPage(PeltoSessionContext::current());
    else
        showFriends();
}

void ScrSession::onUserClicked(UserMember *member)
{
    if (!member)
        return;
    // The user wins when a member has both a user and a contact. A contact is handed to the host
    // and no page is changed here.
    if (PeltoCore::PeltoUser *user = member->user) {
        main->openUser(user);
        showUser(user);
        // This must be read before showContentPage. Afterwards the current widget would be the
        // user page itself, and editFriendBack could no longer tell that the block list was the
        // origin.
        returnPage = ui->contentStack->currentWidget();
        showContentPage(ui->userinfoPage);
    } else if (Contact *contact = member->contact) {
        main->contactStart(contact);
    }
}

void ScrSession::toFriend(QString user)
{
    main->addUser(user);
}

void ScrSession::onBlockedUserClicked(PeltoCore::PeltoUser *user)
{
    main->privacyStart(user);
}

void ScrSession::selectUser(PeltoCore::PeltoUser *user)
{
    // While the compose page is up, a chosen user is offered as a recipient and the page stays
    // where it is.
    if (ui->contentStack->currentWidget() == ui->convoPage) {
        offerRecipient(user);
        return;
    }
    showUser(user);
    returnPage = ui->contentStack->currentWidget();
    showContentPage(ui->userinfoPage);
}

void ScrSession::refreshUser(PeltoCore::PeltoUser *user, PeltoSessionContext *context)
{
    // With a null user only the block list is considered. With a user, the friends row is updated
    // first and then an open user page is refilled. The two pages cannot be current at once, so
    // the early return skips no needed refresh.
    if (user) {
        if (UserDelegate *delegate = friendsDelegate())
            delegate->updateItem(user);
        if (ui->contentStack->currentWidget() == ui->userinfoPage) {
            showUser(user);
            return;
        }
    }
    if (ui->contentStack->currentWidget() == ui->blocklistPage)
        showBlockListPage(context);
}

// --- Log out -------------------------------------------------------------------------

void ScrSession::logout(bool isclosing, PeltoUtil::logoff_t reason)
{
    // The two shorter overloads end up here, so media stop before the host's logout whichever one
    // is called.
    stopAllMedia();
    main->logout(isclosing, reason);
}

void ScrSession::logout(bool isclosing)
{
    logout(isclosing, PeltoUtil::LogoffUser);
}

void ScrSession::logout()
{
    logout(false, PeltoUtil::LogoffUser);
}

void ScrSession::onAutolockToggled(int, bool) {}

// --- Settings rows -------------------------------------------------------------------

void ScrSession::setRowCycleBlocked(bool blocked)
{
    // The rail buttons are blocked together with the list, so their signals cannot start another
    // page change during the cycle. blockSignals does not nest: a single call with false undoes
    // any number of calls with true.
    for (QObject *guarded : std::initializer_list<QObject *>{ui->lvConfig, ui->optionButton, ui->addUser,
                                                              ui->userButton, ui->whoicon})
        guarded->blockSignals(blocked);
}

void ScrSession::startSettingsRowCycle(const QModelIndex &index)
{
    auto *row = dynamic_cast<MenuConfig *>(ui->lvConfig->currentItem());
    // Header rows have kind 0 and start no cycle. For the others onConfigClicked is called
    // directly, because the list's own signals are blocked by then. endSettingsRowCycle has to
    // follow, or the list and the rail stay silent.
    if (!row || row->kind != 1)
        return;
    row->setHighlighted(true);
    ui->lvConfig->viewport()->update();
    setRowCycleBlocked(true);
    onConfigClicked(index);
}

void ScrSession::endSettingsRowCycle()
{
    setRowCycleBlocked(false);
    // A click while the list was blocked still moves its current row, so the
    // row that was highlighted is not necessarily the current one any more.
    for (int i = 0; i < ui->lvConfig->count(); ++i)
        if (auto *row = dynamic_cast<MenuConfig *>(ui->lvConfig->item(i)))
            row->setHighlighted(false);
    ui->lvConfig->viewport()->update();
}

QString ScrSession::enterprisePageUrl()
{
    // The web site is a host name, as the privacy page shows it.
    QString site = PeltoConfig::instance().webHost();
    // A value that names its scheme keeps it. A bare host name gets https in front, since QUrl
    // would otherwise read it as a relative path.
    if (!site.contains(QLatin1String("://")))
        site.prepend(QStringLiteral("https://"));
    return site + QStringLiteral("/enterprise/app");
}

void ScrSession::onConfigClicked(QModelIndex index)
{
    // The numbers are positions in the list made by buildSettingsList, so a row inserted there
    // shifts the cases after it. Hidden rows keep their position. Rows 0, 6, 9 and 12 are section
    // headers and fall through to the default.
    switch (index.row()) {
    case 1:
        main->devinfoStart();
        break;
    case 2:
        main->connectionsStart();
        break;
    case 3:
        main->notificationsStart();
        break;
    case 4:
        main->shredStart();
        break;
    case 5:
        main->autolockStart();
        break;
    case 7:
        main->finderStart();
        break;
    case 8:
        main->blocklistStart();
        break;
    case 10:
        main->destructStart();
        break;
    case 11:
        main->autounlockmsgsStart();
        break;
    case 13:
        main->supportStart();
        emit switchSettingsPageCompleted();
        break;
    case 14:
        QDesktopServices::openUrl(QUrl(enterprisePageUrl()));
        // The page opens outside the application and nothing is switched here, so the end of the
        // step is announced directly.
        emit switchSettingsPageCompleted();
        break;
    default:
        break;
    }
}

// --- Page show operations ------------------------------------------------------------

void ScrSession::showAccountPage(PeltoSessionContext *context)
{
    prepareAccountPage(context);
    showContentPage(ui->accountPage);
}

void ScrSession::showIDConnectionsPage(PeltoSessionContext *context)
{
    prepareIDConnectionsPage(context);
    showContentPage(ui->connectionsPage);
}

void ScrSession::showNotificationsPage()
{
    showContentPage(ui->NotificationsPage);
}

void ScrSession::showShredderPage(PeltoSessionContext *context)
{
    prepareShredderPage(context);
    showContentPage(ui->shredderPage);
    // Passing false only resets the controls; the completion box is kept for a finished run.
    shredDone(false);
}

void ScrSession::showAutoLogoutPage()
{
    showContentPage(ui->autolockPage);
}

void ScrSession::showFriendFinder(PeltoSessionContext *, QSettings *settings)
{
    showContentPage(ui->finderPage);
    // The settings are loaded after the switch, and so after any pageShown call that
    // showContentPage makes.
    loadFriendFinderSettings(settings);
}

void ScrSession::showBlockListPage(PeltoSessionContext *context)
{
    prepareBlockListPage(context);
    showContentPage(ui->blocklistPage);
}

void ScrSession::showDefaultDestructionPage(PeltoSessionContext *context)
{
    prepareDefaultDestructionPage(context);
    showContentPage(ui->destructPage);
    finishDefaultDestructionPage(context);
}

void ScrSession::showAutoUnlockPage()
{
    showContentPage(ui->autoUnlockMsgsPage);
}

void ScrSession::showSupportPage(PeltoSessionContext *)
{
    showContentPage(ui->supportPage);
}

void ScrSession::showChangePasswordPage(PeltoSessionContext *context)
{
    prepareChangePasswordPage(context);
    showContentPage(ui->passwordPage);
}

void ScrSession::showUpdatePasswordPage(PeltoSessionContext *)
{
    prepareUpdatePasswordPage();
    showContentPage(ui->updatePasswordPage);
    keyValidateCleanup();
    setFriendsButtonActive(false);
    setOptionsButtonActive(true);
    setNewMessageButtonActive(false);
}

// --- Password changed elsewhere, phone numbers ----------------------------------------

void ScrSession::slotInitiateUpdatePassword()
{
    // One prompt in the life of the screen, however the connection was made.
    disconnect(main, &SessionScreenHost::signalPasswordChangeReceived, this, &ScrSession::slotInitiateUpdatePassword);
    disconnect(main, SIGNAL(signalPasswordChangeReceived()), this, SLOT(slotInitiateUpdatePassword()));
    // With the page already open, both the prompt and the request are skipped, but the signal
    // stays disconnected.
    if (ui->contentStack->currentWidget() == ui->updatePasswordPage)
        return;
    main->trayShow();
    showContentPage(ui->updatePasswordPage);
    peltoMessageBox box(this, 0, 420);
    box.setTitle(tr("Update Password"));
    box.setText(tr("Our records show that you've changed your password on another device. You will need to "
                   "update the password for this device."),
                Qt::PlainText);
    box.addButton(tr("&UPDATE NOW"), 1);
    // exec blocks and its result is not used, so the update starts once the box is closed,
    // whichever way that happened.
    box.exec();
    main->initiateUpdatePassword();
}

void ScrSession::onPhoneAddSlot(QString phone)
{
    bool valid = false;
    if (phone.isEmpty()) {
    } else if (!PeltoUtil::isValidPhoneNumber(phone)) {
        showMessageBox(tr("Invalid phone number."), tr("OK"));
    } else if (hasPhoneConnection(PeltoUtil::formatPhoneNumber(phone))) {
        showMessageBox(tr("That phone number is already used!"), tr("OK"));
    } else {
        valid = true;
    }
    if (valid) {
        // The slot is connected before the request so that an answer arriving during setPhone is
        // not lost. When setPhone returns true, phoneAddedSlot later disconnects and enables the
        // input; when it returns false, both are done here.
        connect(main, SIGNAL(connectionDone(bool)), this, SLOT(phoneAddedSlot(bool)));
        if (main->setPhone(phone, false))
            return;
        disconnect(main, SIGNAL(connectionDone(bool)), this, SLOT(phoneAddedSlot(bool)));
    }
    // Refused numbers, the empty one included, and requests that could not be started all get the
    // input back here.
    enablePhoneInput();
}

// --- Entering and leaving the screen ---------------------------------------------------

void ScrSession::screenActivated()
{
    convoListDelegate->openRow = nullptr;
    messageMenuOpen = false;
    screenActive = true;
}

void ScrSession::switchTo(peltoScreen *next, bool hidden)
{
    // Leaving puts the screen back to its starting values, so the next entry does not begin with
    // this session's conversation, lists or media. The timers stop before the data is detached.
    screenActive = false;
    logoutBlocked = false;
    statusTimer.stop();
    playAniTimer.stop();
    micAniTimer.stop();
    videoTimer.stop();
    openConvo(nullptr, nullptr);
    setUserList(nullptr, nullptr);
    convoListDelegate->detachList();

    ui->videoStatus->setText(QStringLiteral("0:30"));
    ui->videoStatus1->clear();
    ui->videoRecordButton->setIcon(QIcon(QStringLiteral(":/images/record_new")));
    main->stopCamera();
    main->destroyAudioRecorder();
    main->destroyAudioPlayer();
    if (popup) {
        delete popup;
        popup = nullptr;
    }
    popupExpiry = 0;
    ui->cameraFrame->hide();
    ui->cancel1->hide();
    ui->spacer1->hide();

    cameraIndex = 0;
    composeDestructTime = -1;
    pollCounter = 30;
    pollPeriod = 30;
    convoListDelegate->openRow = nullptr;
    autoLogoutInterval = 0;
    messageMenuOpen = false;
    // With currentPage already null, showContentPage finds no old page, so the page that was open
    // gets no pageLeft call on this way out.
    currentPage = nullptr;

    showContentPage(ui->emptyPage);
    ui->msgDestructFrame->hide();
    ui->audioFrame->hide();
    ui->playerFrame->hide();
    ui->messageFrame->show();
    ui->msgControls->show();
    resetComposer();
    resetCaptureArea();
    ui->messageFrame->setEnabled(true);
    ui->msgControls->setEnabled(true);

    if (UserDelegate *delegate = friendsDelegate())
        delegate->removeContactRows();
    openConvo(nullptr, nullptr);
    setUserList(nullptr, nullptr);
    if (UserDelegate *delegate = friendsDelegate())
        delegate->detachList();
    convoListDelegate->detachList();
    messageListDelegate->detachList();

    // The base class comes last, so the next screen takes over after the lists, the media and the
    // composer here have been cleared.
    peltoScreen::switchTo(next, hidden);
}
