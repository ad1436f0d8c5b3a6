// Built with friends.
// The session screen's side of friends: the friends page's menu and entry row,
// the edit-friend page's actions, the block list's entries, importing a
// friend's key, and what the main window asks of the friends list.

#include "session/ScrSession.h"

#include "forms/ui_ScrSession.h"

#include "app/PeltoSessionContext.h"
#include "contacts/Contact.h"
#include "app/PeltoUtil.h"
#include "db/PeltoUser.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/RailButton.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/UserMember.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/PeltoBlockListPage.h"
#include "session/ScrSessionKeyValidation.h"
#include "session/PeltoEditFriendPage.h"
#include "session/PeltoFriendsPage.h"
#include "session/PeltoKeyRequestDialog.h"
#include "session/PeltoNewConvoPage.h"
#include "session/PeltoNewMessageControls.h"
#include "session/PeltoPageHost.h"

using PeltoCore::PeltoUser;

namespace {

// What the friend pages ask, forwarded to the main window and the screen.
class FriendPagesHost : public QObject, public PeltoPageHost
{
public:
    // The screen is also the QObject parent, so this host is deleted along with it. Both pointers
    // are borrowed, and the main window must stay alive for as long as the pages can call in.
    FriendPagesHost(ScrSession *screen, SessionScreenHost *main)
        : QObject(screen)
        , screen(screen)
        , main(main)
    {
    }
    QString userDisplayName(PeltoUser *user) override { return main->userDisplayName(user); }
    bool isLoggedInUser(const QString &name) override { return main->isLoggedInUser(name); }
    void groupconvoStart(PeltoCore::PeltoConvo *existing) override { main->groupconvoStart(existing); }
    void sendKeyVerificationStart() override { main->sendKeyVerificationStart(); }
    // A static of the screen class, not the session context's cached name that loggedInUserName()
    // returns.
    QString accountUserName() override { return ScrSession::fullUserName; }
    void showError(const QString &text) override { screen->showError(text); }
    void toFriend(const QString &id) override { screen->toFriend(id); }
    QList<UserMember *> friendRows() override { return screen->friendRows(); }

private:
    ScrSession *screen;
    SessionScreenHost *main;
};

} // namespace

QString ScrSession::loggedInUserName()
{
    // Without a session the name is empty. onNewFriend can compare against that without harm,
    // because it refuses an empty entry before it gets to the comparison.
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context)
        return QString();
    return context->userNameCache;
}

// Blocks in a modal box until it is answered; anything but Yes counts as no. The text is shown as
// plain text, so names put into the question are not read as markup.
bool ScrSession::confirmed(const QString &text)
{
    peltoMessageBox box(this, 0, 420);
    box.setText(text, Qt::PlainText);
    box.addButton(tr("&Yes"), 1);
    box.addButton(tr("&No"), 2);
    return box.exec() == 1;
}

// --- Construction --------------------------------------------------------------------

void ScrSession::setupFriendPages()
{
    // Created before anything else here, since both pages and the new-message controls are handed
    // this pointer.
    pageHost = new FriendPagesHost(this, main);
    ui->convoPage->setMain(pageHost);
    ui->userinfoPage->setMain(pageHost);
    auto *controls = new PeltoNewMessageControls(pageHost, ui->convoPage);
    // The index is kept because prepareNewMessagePage uses it to bring these controls back to the
    // front.
    newMessageControlsIndex = ui->convoPage->addControls(tr("New message"), controls, true);
    ui->friendsPage->createUserDelegate(userPlugin);
    // The lists announce a conversation with a friend, an address-book
    // contact offered as a friend and an empty friends list; the work
    // behind them is the main window's.
    connect(main, &SessionScreenHost::sigUserconvoStart, this, [this](void *) { main->userconvoFind(); });
    // The signal carries an untyped pointer, so the cast holds only as long as the emitter passes
    // a Contact. The conversation signal above ignores its pointer and lets the main window find
    // the friend.
    connect(main, &SessionScreenHost::sigContactStart, this,
            [this](void *contact) { main->contactFind(static_cast<Contact *>(contact)); });
    connect(main, &SessionScreenHost::sigFriendlessVisible, this, &ScrSession::setFriendlessVisible);
}

void ScrSession::setKeyVerificationEnabled(bool enabled)
{
    if (enabled)
        ui->userinfoPage->enableKeyVerification();
    else
        ui->userinfoPage->disableKeyVerification();
}

void ScrSession::showKeyValidationRequestSent(const QString &receiver)
{
    PeltoKeyRequestDialog::showRequestSent(this, receiver);
}

void ScrSession::prepareFriendsPage()
{
    // The page holds its own copy of the mode, which does not follow later changes; it has to be
    // refreshed before the page is used.
    ui->friendsPage->allowListMode = main->allowListMode();
}

void ScrSession::offerRecipient(PeltoUser *user)
{
    ui->convoPage->slotToUser(user);
}

void ScrSession::prepareNewMessagePage()
{
    // Relies on setupFriendPages having stored the index. The controls are selected first, then
    // the page is told to add a conversation.
    ui->convoPage->setCurrentControls(newMessageControlsIndex);
    ui->convoPage->slotOnConvoAdd();
}

UserDelegate *ScrSession::friendsDelegate() const
{
    // Callers in this class test the result for null and skip their work when there is no
    // delegate.
    return ui->friendsPage->userDelegate();
}

// --- Edit-friend page ----------------------------------------------------------------

void ScrSession::onStarUser()
{
    main->starUser();
}

void ScrSession::onNickname()
{
    main->setNickname(ui->userinfoPage->nicknameText());
}

void ScrSession::onTrashUser(QString user)
{
    // The name passed in only fills the question. Which user is deleted is decided by the main
    // window, as trashUser() takes no argument.
    if (confirmed(tr("Are you sure you want to delete %1 from your Pelto Friends?").arg(user)))
        main->trashUser();
}

void ScrSession::onBlockUser()
{
    PeltoUser *user = main->currentUser();
    // Blocking: on a block list and not on it, or on an allow list and on it.
    const bool blocks = user && user->onPrivacyList == main->allowListMode();
    // Only blocking asks first. Unblocking goes straight through, and so does a call without a
    // current user, for which blocks is false.
    if (blocks && !confirmed(tr("Are you sure you want to block %1?").arg(ui->userinfoPage->shownDisplayName())))
        return;
    main->privacyStart();
}

void ScrSession::onImportVerificationKey()
{
    const QString key = ui->userinfoPage->keyText();
    // An empty key is refused here and never reaches the main window's check.
    const bool ok = !key.isEmpty() && main->verifyCurrentUserKey(key);
    peltoMessageBox box(this, 0, 420);
    if (ok) {
        // The hook and the refresh run before the modal box opens, so the page behind it already
        // shows the new state.
        main->userVerifiedHook();
        ui->userinfoPage->refreshUserState();
        box.setText(tr("User Verified!"), Qt::PlainText);
    } else {
        box.setText(tr("Incorrect User Verification Key!"), Qt::PlainText);
    }
    box.addButton(tr("&Dismiss"), 1);
    box.exec();
}

void ScrSession::keyValidateCleanup()
{
    if (!keyValidation)
        return;
    // The object lives on until the event loop deletes it, so its signals are cut first; a late
    // one would otherwise still reach this screen.
    disconnect(keyValidation, &ScrSessionKeyValidation::userCancel, this, &ScrSession::keyValidateOnCancel);
    disconnect(keyValidation, &ScrSessionKeyValidation::userAccept, this, &ScrSession::keyValidateOnCancel);
    // Deferred deletion lets a handler of the object's own signal finish when the cleanup is
    // reached from there. Clearing the pointer afterwards makes a second call do nothing.
    keyValidation->deleteLater();
    keyValidation = nullptr;
}

void ScrSession::keyValidateUserValidated()
{
    // The delegate can be absent, in which case there are no message rows to update.
    if (messageListDelegate)
        messageListDelegate->updateAllItems();
}

// --- Friends page -----------------------------------------------------------------------

void ScrSession::actMessageUser()
{
    if (UserMember *member = ui->friendsPage->currentMember())
        main->messageUser(member->user);
}

void ScrSession::actShowUser()
{
    if (UserMember *member = ui->friendsPage->currentMember())
        main->showUser(member->user);
}

void ScrSession::actDeleteUser()
{
    UserMember *member = ui->friendsPage->currentMember();
    if (!member || !member->user)
        return;
    // Taken before the question is asked: the modal box runs the event loop, and a changed
    // selection must not change who is deleted.
    PeltoUser *user = member->user;
    if (confirmed(tr("Are you sure you want to unfriend ") + user->userName()
                            + tr(" from your Pelto Friends?")))
        main->deleteUser(user);
}

void ScrSession::onNewFriend(QString who)
{
    // Stays empty while the entry is acceptable. The first failing check gives the message, so
    // "abc" is reported as too short before its characters are looked at.
    QString refusal;
    if (who.isEmpty())
        refusal = tr("No contact entered.");
    else if (who == loggedInUserName())
        refusal = tr("Unable to add (%1)").arg(who);
    else if (who.length() < 4)
        refusal = tr("Please enter more information.");
    else if (!PeltoUtil::isValidEmail(who) && !PeltoUtil::isValidPeltoId(who) && !PeltoUtil::isValidPhoneNumber(who))
        refusal = tr("Invalid characters entered.");
    if (!refusal.isEmpty()) {
        showError(refusal);
        // A refused entry never reaches adduserStart, so the end of the attempt is announced here.
        // For an accepted entry this method does not emit it.
        emit addUserCompleted();
        return;
    }
    main->adduserStart(who);
}

// --- Block list page ------------------------------------------------------------------

void ScrSession::blockEntered(QString userid)
{
    if (!PeltoUtil::isValidPeltoId(userid)) {
        showError(tr("Invalid characters entered."));
        return;
    }
    // The user's own ID is recognised by the text of the options button, so this check depends on
    // what that button displays.
    if (userid == ui->optionButton->text()) {
        showError(tr("You can\u2019t add yourself to privacy list"));
        return;
    }
    // privacyStart is called in three forms: with an ID for a typed entry, with a user for an
    // existing list entry, and without an argument from onBlockUser.
    main->privacyStart(userid.trimmed());
}

void ScrSession::onDeleteBlockedUser(PeltoUser *user)
{
    // Checked before the question, which needs the user's display name.
    if (!user)
        return;
    // A user without a nickname is named by its ID, as its row shows it.
    if (confirmed(tr("Are you sure you want to delete %1 from your block list?").arg(main->userDisplayName(user))))
        main->privacyStart(user);
}

void ScrSession::newBlocklist()
{
    main->blocklistStart();
}

// --- What the main window asks of the friends list --------------------------------------

void ScrSession::showUser(PeltoUser *user)
{
    ui->userinfoPage->setUser(user, main->userIdText(user), main->userDisplayName(user),
                              main->allowListMode());
    // A key validation still open was started before this user was put on the page, so it is ended
    // here. With none open the call does nothing.
    keyValidateCleanup();
    // Marks friends as the active section; the other two buttons are switched off explicitly.
    activateFriendsButton();
    setOptionsButtonActive(false);
    setNewMessageButtonActive(false);
}

void ScrSession::selectFriend(int rowKey)
{
    ui->friendsPage->selectUserRow(rowKey);
}

void ScrSession::setContacts(const QList<Contact *> &contacts)
{
    // Address-book rows arrive separately from the friends given to setUserList, and clearContacts
    // removes them through the same delegate.
    if (UserDelegate *delegate = ui->friendsPage->userDelegate())
        delegate->setContacts(contacts);
}

void ScrSession::clearContacts()
{
    if (UserDelegate *delegate = ui->friendsPage->userDelegate())
        delegate->removeContactRows();
}

void ScrSession::relayoutFriends()
{
    if (UserDelegate *delegate = ui->friendsPage->userDelegate())
        delegate->invalidateAllRows();
}

void ScrSession::setFriendlessVisible(bool visible)
{
    ui->friendsPage->setFriendlessVisible(visible);
}

QList<UserMember *> ScrSession::friendRows() const
{
    // Also serves the friend pages, which reach it through FriendPagesHost. The list is returned
    // by value, but it holds pointers to the rows, not copies of them.
    return ui->friendsPage->allRows();
}

void ScrSession::setBlockListMode(bool blockList)
{
    // True stands for block-list mode here, the opposite sense of allowListMode(), so a value
    // taken from there must be negated.
    ui->blocklistPage->setListMode(blockList);
}
