// Built with friends.
// The main window's part of friends and conversations: adding a friend by ID,
// e-mail address or phone number, an address-book contact turned into a
// friend or invited by e-mail, opening and creating conversations, the
// current friend's nickname, favourite, picture and removal, and the privacy
// list. Every request ends on the session screen, which the new-conversation
// page waits on through addUserCompleted().

#include "mainwindow/peltoMain.h"

#include "app/PeltoConfig.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "contacts/Contact.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoPrivacyMan.h"
#include "db/PeltoSessionManagers.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "peltowidgets/UserMember.h"
#include "peltowidgets/peltoMessageBox.h"
#include "services/PeltoChangePrivacyModeService.h"
#include "services/PeltoContactValidatorService.h"
#include "services/PeltoConvofindService.h"
#include "services/PeltoPrivacyGetlistService.h"
#include "services/PeltoPrivacylistService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoUserValidatorService.h"
#include "app/PeltoSessionContext.h"
#include "forms/ui_ScrSession.h"
#include "session/PeltoNewConvoPage.h"
#include "session/ScrSession.h"

#include <QClipboard>

#include <phonenumbers/phonenumber.pb.h>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QSemaphore>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QUrl>

using PeltoCore::PeltoConvo;
using PeltoCore::PeltoUser;

namespace {

ScrSession *sessionScreenOf()
{
    return ScrSession::instance();
}

// Asks for a contact backup if there is a contact manager. The pointer is loaded once, so the
// check and the call use the same one; with no manager nothing is sent and the caller is not told.
void backUpContacts()
{
    if (PeltoCore::PeltoContactMan *contacts = PeltoSessionManagers::contactMan.load())
        contacts->sendBackup();
}

// The default application for mailto addresses in one mimeapps.list: empty
// when the file names none. Entries of [Default Applications] only.
QString mailtoHandlerIn(const QString &path)
{
    // A file that cannot be opened gives the same empty answer as one without an entry, so the
    // caller simply goes on to the next list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    bool defaults = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each section header sets the flag anew, so a mailto line under another section, or
            // before the first header, is not taken.
            defaults = line == QLatin1String("[Default Applications]");
            continue;
        }
        if (!defaults)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // The line is split at its first "=", and a position of 0 or -1 means there is no key.
        // "x-scheme-handler/mailto = a.desktop;b.desktop" returns "a.desktop;b.desktop". The first
        // matching line ends the search, even when its value is empty.
        if (equals > 0 && line.left(equals).trimmed() == QLatin1String("x-scheme-handler/mailto"))
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

} // namespace

// --- Mail -----------------------------------------------------------------------

bool peltoMain::mailProgramRegistered()
{
    // The XDG order: the user's and the system's configuration, then the
    // (older) lists beside the applications.
    QStringList lists;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        lists << dir + QStringLiteral("/applications/mimeapps.list");
    for (const QString &path : qAsConst(lists)) {
        const QString handler = mailtoHandlerIn(path);
        // The first list with a non-empty entry decides and later ones are not read. A value of
        // ";" counts as such an entry but splits into no parts, so the answer is false.
        if (!handler.isEmpty())
            return !handler.split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty();
    }
    return false;
}

// Puts together a link whose parts are already percent-encoded: a subject "a&b" becomes "a%26b".
// The "@" is left as it is in the address. An empty address gives "mailto:?subject=...", a mail
// without a recipient.
QUrl peltoMain::mailtoUrl(const QString &to, const QString &subject, const QString &body)
{
    // Every part encoded: an address holding "?" or "&" adds no header.
    const QByteArray text = "mailto:" + QUrl::toPercentEncoding(to, "@") + "?subject="
        + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// False means that no mail program is registered or that the desktop did not open the link;
// inviteByMail() answers both by offering to copy the address.
bool peltoMain::composeMail(const QString &to, const QString &subject, const QString &body)
{
    if (!mailProgramRegistered())
        return false;
    return QDesktopServices::openUrl(mailtoUrl(to, subject, body));
}

bool peltoMain::composeEmail(const QString &subject, const QString &body)
{
    return composeMail(QString(), subject, body);
}

// Returns true only once the text is on the clipboard. "named" is what the question shows and
// "copied" is what gets copied; a caller may pass the same text for both.
bool peltoMain::offerCopyWithoutMail(const QString &named, const QString &copied)
{
    if (!currentScreen())
        return false;
    peltoMessageBox box(currentScreen(), 0, 420);
    box.textLabel.setWordWrap(true);
    // Plain text, so that characters in the name that look like markup are shown as they are.
    box.setText(tr("We couldn\u2019t find an email client on your computer. Would you like to copy %1 to your "
                   "clipboard?")
                    .arg(named),
                Qt::PlainText);
    box.addButton(tr("&Copy"), 1);
    box.addButton(tr("&Cancel"), 2);
    // Only 1, the number given to the Copy button, goes on; any other result leaves the clipboard
    // untouched.
    if (box.exec() != 1)
        return false;
    QClipboard *board = QGuiApplication::clipboard();
    board->clear();
    board->setText(copied);
    return true;
}

// --- Adding friends ----------------------------------------------------------------

void peltoMain::addUser(QString user)
{
    // The user's own ID is refused before any lookup. A friend already known is selected without a
    // request. Both ways out emit addUserCompleted() themselves, because adduserDone(), which
    // emits it otherwise, will not run.
    if (isLoggedInUser(user)) {
        showMessage(tr("Unable to add %1.").arg(user));
        emit sessionScreenOf()->addUserCompleted();
        return;
    }
    const QString id = userIdFromDisplay(user);
    if (!id.isEmpty()) {
        if (PeltoUser *known = PeltoUser::findByUserId(id)) {
            selectUser(known);
            emit sessionScreenOf()->addUserCompleted();
            return;
        }
    }
    adduserStart(user);
}

// Brings the text to one form before its kind is judged: a valid phone number first becomes E.164,
// such as +12025550123, and the result then goes through userIdFromDisplay(). If the service type
// has a limit and no permit is free, the calling thread waits before the request is submitted.
void peltoMain::adduserStart(QString id)
{
    PeltoUtil::PhoneNumber number;
    if (PeltoUtil::isValidPhoneNumber(id, &number))
        id = PeltoUtil::formatPhoneE164(number);
    id = userIdFromDisplay(id);
    auto *validator = new PeltoUserValidatorService(id, PeltoUtil::idKind(id), PeltoSessionManagers::currentAppId());
    // At most ten validations alive: the permit is given back when one ends.
    if (QSemaphore *limit = serviceLimit(validator->type))
        limit->acquire();
    // Queued, so adduserDone() runs later from the event loop of the main window's thread and not
    // inside the service's own signal. That lets it use widgets and release the service.
    connect(validator, &PeltoService::serviceExecuteDone, this, &peltoMain::adduserDone, Qt::QueuedConnection);
    PeltoService::submit(validator);
}

// Shows a refusal in a box that waits for the user. Without a current screen the text is dropped.
// It is set as plain text because it can be built from what the user typed.
void peltoMain::showRefusal(const QString &text)
{
    if (!currentScreen())
        return;
    peltoMessageBox box(currentScreen(), 0, 420);
    box.textLabel.setWordWrap(true);
    box.setText(text, Qt::PlainText);
    box.addButton(tr("&Ok"), 1);
    box.exec();
}

// The first result decides. Status 0 with success leads to the user found; otherwise its status is
// turned into a refusal text. With no results and a failed request, the network state is looked at
// first, so a lost connection is not reported as a refusal. After a logout nothing is shown, but
// the service is still released and addUserCompleted() still emitted.
void peltoMain::adduserDone(PeltoService *svc)
{
    auto *validator = static_cast<PeltoUserValidatorService *>(svc);
    if (loggedIn) {
        const bool results = !validator->results.isEmpty();
        if (results && validator->success && validator->results.first()->status == 0) {
            if (!validator->users.isEmpty()) {
                PeltoUser *found = validator->users.first();
                PeltoUser *self = PeltoUser::selfUser();
                // Compares the accounts and not the typed text, since an e-mail address or phone
                // number can lead back to the user's own account.
                if (self && found->userIDHash == self->userIDHash) {
                    showMessage(tr("Unable to add (%1)").arg(ScrSession::loggedInUserName()));
                } else {
                    backUpContacts();
                    // selectUser() unhides and selects on the screen but does not set currentUser,
                    // so it is set here first.
                    currentUser = found;
                    selectUser(found);
                }
            }
        } else if (results) {
            showRefusal(PeltoStatus(validator->results.first()->status).apiCodeText(validator->searchText));
        } else if (!validator->success) {
            if (sessionScreenOf()->networkState() != 0)
                showMessage(tr("Unable to add a friend while disconnected from the internet."));
            else
                showRefusal(PeltoStatus(validator->resultCode).apiCodeText(validator->searchText));
        }
    }
    // Released only here because the branches above still read the results, users and search text
    // from it.
    PeltoService::release(svc);
    emit sessionScreenOf()->addUserCompleted();
}

// A contact that stands for a partner is looked up among the known users only, and nothing happens
// if it is not found. Any other contact has its ID, name, e-mail addresses and phone numbers
// copied into a request, which contactDone() finishes.
void peltoMain::contactFind(Contact *contact)
{
    if (!contact) {
        showMessage(tr("no active contact"));
        return;
    }
    if (contact->source == Contact::Partner) {
        const QString id = userIdFromDisplay(contact->name);
        if (PeltoUser *known = PeltoUser::findByUserId(id))
            selectUser(known);
        return;
    }
    PeltoCore::PeltoContactIds ids;
    ids.id = contact->id;
    ids.name = contact->name;
    ids.emails = contact->emails;
    // Phone numbers are sent in E.164 form, as adduserStart() does.
    for (const PeltoUtil::PhoneNumber *phone : qAsConst(contact->phones))
        ids.phones << PeltoUtil::formatPhoneE164(*phone);
    auto *validator = new PeltoContactValidatorService(ids);
    connect(validator, &PeltoService::serviceExecuteDone, this, &peltoMain::contactDone, Qt::QueuedConnection);
    PeltoService::submit(validator);
}

void peltoMain::contactDone(PeltoService *svc)
{
    // Logged out meanwhile: nobody to select, invite or tell.
    if (!loggedIn) {
        PeltoService::release(svc);
        return;
    }
    auto *validator = static_cast<PeltoContactValidatorService *>(svc);
    const QStringList emails = validator->contact.emails;
    // Only the first address counts, both here and for the invitation: with "none" first and a
    // valid address second, the contact is not mailable.
    const bool mailable = !emails.isEmpty() && PeltoUtil::isValidEmail(emails.first());
    // The order of the cases matters. A user found is selected. A successful search without one
    // gives a message if there is no usable address. A usable address is then invited, even when
    // the search itself failed. The last message is left for a failed search without a usable
    // address.
    if (validator->success && !validator->foundUsers.isEmpty()) {
        currentUser = validator->foundUsers.first();
        selectUser(currentUser);
    } else if (validator->success && !mailable) {
        showMessage(tr("Contact not returned"));
    } else if (mailable) {
        // No account answers for the contact: it is invited.
        inviteByMail(emails.first());
    } else {
        showMessage(tr("This contact does not have a valid email address."));
    }
    PeltoService::release(svc);
}

void peltoMain::inviteByMail(const QString &address)
{
    const QString subject = tr("Join me on Pelto");
    const QString body = tr("I would like to communicate with you privately using Pelto. Download it for free at "
                            "%1 and add me as a friend: my Pelto ID is %2.")
                             .arg(downloadPage, ScrSession::loggedInUserName());
    // When no mail could be started the user is offered the address alone, not the subject or the
    // body.
    if (!composeMail(address, subject, body))
        offerCopyWithoutMail(address, address);
}

// --- Conversations ------------------------------------------------------------------

void peltoMain::userconvoFind()
{
    if (!currentUser)
        return;
    auto *finder = new PeltoConvofindService;
    finder->addUser(currentUser->userName());
    connect(finder, &PeltoService::serviceExecuteDone, this, &peltoMain::userconvoDone, Qt::QueuedConnection);
    PeltoService::submit(finder);
}

void peltoMain::messageUser(PeltoUser *user)
{
    if (!user)
        return;
    currentUser = user;
    userconvoStart();
}

// Makes the conversation current and shows it. It is opened, with its message list fetched again,
// only when it differs from the current one; showConvo() runs either way. currentConvo and
// convoMessages are set as a pair.
void peltoMain::takeConvo(PeltoConvo *convo)
{
    if (convo != currentConvo) {
        currentConvo = convo;
        convoMessages = convo ? convo->messages() : nullptr;
        sessionScreenOf()->openConvo(convo, convoMessages);
    }
    sessionScreenOf()->showConvo(convo);
}

void peltoMain::userconvoDone(PeltoService *svc)
{
    auto *finder = static_cast<PeltoConvofindService *>(svc);
    if (loggedIn) {
        if (finder->success && finder->result)
            takeConvo(finder->result);
        else
            showMessage(finder->errorText);
    }
    PeltoService::release(svc);
}

void peltoMain::specifiedConvoStart(QString destID)
{
    // A user not known yet is made, stored and announced by the user cache.
    if (!PeltoUser::findOrCreateByUserId(destID))
        return;
    backUpContacts();
    auto *finder = new PeltoConvofindService;
    // The finder refused the ID and was never submitted, so no done slot will release it and it is
    // deleted here.
    if (!finder->addUser(destID)) {
        delete finder;
        return;
    }
    connect(finder, &PeltoService::serviceExecuteDone, this, &peltoMain::specifiedConvoDone, Qt::QueuedConnection);
    PeltoService::submit(finder);
}

// Ends both a conversation started by ID and a group conversation. The page's tag is applied only
// when there is more than one member. addUserCompleted() is emitted on success, on failure and
// after a logout, so the waiting page is let go in each case.
void peltoMain::specifiedConvoDone(PeltoService *svc)
{
    auto *finder = static_cast<PeltoConvofindService *>(svc);
    if (loggedIn) {
        if (finder->success && finder->result) {
            if (finder->result->memberList().size() > 1)
                sessionScreenOf()->form()->convoPage->applyTag(finder->result);
            takeConvo(finder->result);
        } else {
            showMessage(finder->errorText);
        }
    }
    PeltoService::release(svc);
    emit sessionScreenOf()->addUserCompleted();
}

void peltoMain::groupconvoDone(PeltoService *svc)
{
    // This call also releases the service and emits addUserCompleted(), so the service must not be
    // touched after it.
    specifiedConvoDone(svc);
}

namespace {
// The group identifier of exactly the picked members; empty when the core
// gives none.
QString groupIdOf(PeltoConvofindService *finder)
{
    // Only status 1 counts as an identifier. An empty one makes groupTagTaken() treat each match
    // of the name as belonging to other members.
    int status = 0;
    const QString group = generateVGroupId(finder->findUsers(), &status);
    return status == 1 ? group : QString();
}
} // namespace

// The page fills the finder first, because the checks that follow read its users and group tag.
// Until submit() the finder belongs to this method, so both refusals delete it, and they emit
// addUserCompleted() since no reply will come.
void peltoMain::groupconvoStart(PeltoConvo *existing)
{
    auto *finder = new PeltoConvofindService;
    if (sessionScreenOf()->form()->convoPage->fillConvofind(finder) == 0) {
        delete finder;
        showMessage(tr("No contacts entered."));
        emit sessionScreenOf()->addUserCompleted();
        return;
    }
    // A conversation made from another one keeps the destruct time the user
    // had there (-1: the account default).
    if (existing)
        finder->destructTime = existing->destructTime;
    if (groupTagTaken(finder->groupTag, groupIdOf(finder), existing)) {
        delete finder;
        showMessage(tr("group name already exists"));
        emit sessionScreenOf()->addUserCompleted();
        return;
    }
    connect(finder, &PeltoService::serviceExecuteDone, this, &peltoMain::groupconvoDone, Qt::QueuedConnection);
    PeltoService::submit(finder);
}

// Tells whether a name is in use by other members only. If "Trip" belongs to groups A and B,
// asking for A finds both kinds of match and the name is free to use; asking for C finds only
// other members and it is taken. An empty name is never taken.
bool peltoMain::groupTagTaken(const QString &name, const QString &vGroupId, PeltoConvo *extended)
{
    if (name.isEmpty())
        return false;
    // Extending a conversation under the name it already has takes no name.
    if (extended && extended->vGroupTag() == name)
        return false;
    PeltoNotifyList *convoList = PeltoConvo::convoList();
    bool sameMembers = false;
    bool otherMembers = false;
    // Guards the list during the walk. The loop has no early return, so the release below is
    // always reached, and a later match with the same members can still outweigh an earlier one
    // with others.
    convoList->semaphore.acquire();
    for (PeltoDBObject *object : qAsConst(convoList->items)) {
        auto *convo = static_cast<PeltoConvo *>(object);
        if (convo == extended || convo->vGroupTag() != name)
            continue;
        // The same name for the same members is the same conversation.
        if (!vGroupId.isEmpty() && convo->vGroupID == vGroupId)
            sameMembers = true;
        else
            otherMembers = true;
    }
    convoList->semaphore.release();
    return otherMembers && !sameMembers;
}

void peltoMain::openConvo(PeltoConvo *current)
{
    // The conversation already open is not opened again; only the conversations are brought up. If
    // its message list is missing it counts as not open and is loaded below.
    if (current && current == currentConvo && convoMessages) {
        sessionScreenOf()->showConvos();
        return;
    }
    currentConvo = current;
    convoMessages = current ? current->messages() : nullptr;
    sessionScreenOf()->openConvo(current, convoMessages);
}

void peltoMain::killConvo(PeltoConvo *convo)
{
    // The current pointers and the screen let go of the conversation before it is removed, so
    // neither is left holding a deleted one. This closes whatever conversation is open, even if it
    // is another than the one removed.
    currentConvo = nullptr;
    convoMessages = nullptr;
    sessionScreenOf()->openConvo(nullptr, nullptr);
    if (convo && !convo->remove())
        showMessage(tr("The conversation could not be deleted."));
    // Handles waiting events before returning, so other slots can run inside this call and change
    // the current friend or conversation.
    QCoreApplication::processEvents();
}

// --- The current friend ---------------------------------------------------------------

void peltoMain::openUser(PeltoUser *current)
{
    // The friend already current is left alone. showUser() differs: it selects again in that case
    // and also unhides the friend.
    if (!current || current == currentUser)
        return;
    currentUser = current;
    sessionScreenOf()->showUser(current);
}

void peltoMain::showUser(PeltoUser *user)
{
    if (!user)
        return;
    currentUser = user;
    selectUser(user);
}

// Needs a user that is not null; the callers check. A hidden friend is unhidden and the list laid
// out again before the selection, so that there is an entry to select.
void peltoMain::selectUser(PeltoUser *user)
{
    if (user->isHidden) {
        user->setHidden(false);
        sessionScreenOf()->relayoutFriends();
    }
    sessionScreenOf()->selectUser(user);
}

void peltoMain::setNickname(QString name)
{
    if (!currentUser)
        return;
    // Spaces around the name are dropped before it is stored, so a name of spaces only is passed
    // on as an empty one. A refused name leaves the screen unchanged and starts no backup.
    if (!currentUser->setAlias(name.trimmed())) {
        showMessage(QStringLiteral("Invalid nickname"));
        return;
    }
    sessionScreenOf()->selectFriend(currentUser->id);
    sessionScreenOf()->showUser(currentUser);
    backUpContacts();
}

void peltoMain::starUser()
{
    if (!currentUser)
        return;
    currentUser->setStarred(!currentUser->isStarred);
    sessionScreenOf()->refreshUser(currentUser, PeltoSessionContext::current());
}

void peltoMain::trashUser()
{
    if (!currentUser)
        return;
    // The friend is hidden, not erased: selectUser() brings the same user back. Clearing
    // currentUser makes later actions on the current friend return early until another is chosen.
    currentUser->setHidden(true);
    currentUser = nullptr;
    backUpContacts();
    sessionScreenOf()->relayoutFriends();
    sessionScreenOf()->showFriends();
}

// Works on a given friend, who need not be the current one; currentUser is cleared only if it is
// the same. Unlike trashUser() it does not switch the screen to the friends.
void peltoMain::deleteUser(PeltoUser *user)
{
    if (!user)
        return;
    user->setHidden(true);
    if (user == currentUser)
        currentUser = nullptr;
    backUpContacts();
    sessionScreenOf()->relayoutFriends();
}

void peltoMain::setIcon(QImage image)
{
    if (!currentUser)
        return;
    // A null image is passed on as a null pointer. Otherwise the pointer is to this method's own
    // copy, which lasts only until the method returns.
    currentUser->setImage(image.isNull() ? nullptr : &image);
    sessionScreenOf()->showUser(currentUser);
    // With no current conversation, the next openConvo() or takeConvo() opens it afresh even if it
    // is the same one as before.
    currentConvo = nullptr;
}

// --- Privacy list ------------------------------------------------------------------------

void peltoMain::privacyStart(PeltoUser *who)
{
    // Without a friend given, the current one is meant. The flag passed below compares the
    // friend's place with the mode: in block-list mode it is false for a friend on the list and
    // true for one who is not; in allow-list mode the two are swapped.
    if (!who)
        who = currentUser;
    if (!who) {
        showMessage(tr("no active user"));
        return;
    }
    // A place on the list blocks in block-list mode and allows in the other,
    // so the friend's place is toggled in either mode.
    auto *request = new PeltoPrivacylistService(who, who->onPrivacyList == allowListMode);
    connect(request, &PeltoService::serviceExecuteDone, this, &peltoMain::privacyDone, Qt::QueuedConnection);
    PeltoService::submit(request);
}

void peltoMain::privacyStart()
{
    // The cast picks the overload that takes a user, where null stands for the current friend.
    privacyStart(static_cast<PeltoUser *>(nullptr));
}

void peltoMain::privacyStart(QString userid)
{
    // Only an ID is given here, so there is no place on the list to toggle. The flag is the one
    // the other overload passes for a friend who is not on the list: true in block-list mode,
    // false in allow-list mode.
    auto *request = PeltoPrivacylistService::PeltoPrivacylistServiceForUserId(userid, !allowListMode);
    connect(request, &PeltoService::serviceExecuteDone, this, &peltoMain::privacyDone, Qt::QueuedConnection);
    PeltoService::submit(request);
}

void peltoMain::privacyDone(PeltoService *svc)
{
    auto *request = static_cast<PeltoPrivacylistService *>(svc);
    if (loggedIn) {
        if (request->success) {
            sessionScreenOf()->refreshUser(currentUser, PeltoSessionContext::current());
        } else {
            showMessage(request->errorText);
            UserMember::unregisterUser(request->userId());
        }
    }
    PeltoService::release(svc);
}

void peltoMain::blocklistStart()
{
    auto *request = new PeltoPrivacyGetlistService;
    connect(request, &PeltoService::serviceExecuteDone, this, &peltoMain::blocklistDone);
    PeltoService::submit(request);
}

void peltoMain::blocklistDone(PeltoService *svc)
{
    if (!loggedIn) {
        PeltoService::release(svc);
        return;
    }
    if (svc->success) {
        PeltoSessionContext *session = PeltoSessionContext::current();
        // The mode is taken over from the privacy manager before the page is shown: type 0 is the
        // block list, any other the allow list. Without a manager the mode stays as it was.
        if (PeltoCore::PeltoPrivacyMan *privacy = PeltoSessionManagers::privacyMan.load())
            setAllowListMode(privacy->type != 0);
        // Gives the list's rows time to settle before the page shows them.
        QThread::msleep(120);
        sessionScreenOf()->showBlockListPage(session);
    } else {
        showMessage(svc->errorText);
    }
    // Both signals are sent after a failure too, so that a page switch waiting for them can end.
    emit sessionScreenOf()->switchAllowBlockListCompleted();
    PeltoService::release(svc);
    emit sessionScreenOf()->switchSettingsPageCompleted();
}

void peltoMain::switchlistStart()
{
    if (PeltoCore::PeltoContactMan *contacts = PeltoSessionManagers::contactMan.load())
        contacts->getBackup();
    PeltoCore::PeltoPrivacyMan *privacy = PeltoSessionManagers::privacyMan.load();
    // Asks for the mode opposite to the manager's: type 0 gives 1, any other type gives 0. Without
    // a manager it is 0 as well.
    const int mode = privacy && privacy->type == 0 ? 1 : 0;
    auto *request = new PeltoChangePrivacyModeService(mode);
    connect(request, &PeltoService::serviceExecuteDone, this, &peltoMain::switchlistDone, Qt::QueuedConnection);
    PeltoService::submit(request);
}

void peltoMain::switchlistDone(PeltoService *svc)
{
    if (loggedIn) {
        if (svc->success) {
            // The mode is flipped at once and the list then fetched again; blocklistDone() sets
            // the mode anew from the privacy manager. The return keeps the service from being
            // released a second time below.
            setAllowListMode(!allowListMode);
            PeltoService::release(svc);
            blocklistStart();
            return;
        }
        showMessage(svc->errorText);
    }
    PeltoService::release(svc);
}

// Keeps the two forms of the mode in step, so a change should go through here and not set either
// one alone.
void peltoMain::setAllowListMode(bool allowList)
{
    allowListMode = allowList;
    privacyModeFlag = allowList ? 1 : 0;
}

// --- Key verification -------------------------------------------------------------------

void peltoMain::acceptKeyVerification(PeltoCore::PeltoMessage *message)
{
    if (!message)
        return;
    // The sender is read from the message, so this comes before the message is deleted. A message
    // without a sender verifies nobody but is still deleted, and the signal is still sent.
    if (PeltoUser *sender = message->sender())
        sender->setVerified();
    message->deleteMessage();
    QCoreApplication::processEvents();
    emit userKeyValidated();
}
