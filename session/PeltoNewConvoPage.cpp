/*
 * Collects recipients as chips and hands them to the host, which starts the conversation. Each
 * change of the entry line runs a search that resets the remembered single match, refills the
 * friends list and decides whether the controls below are enabled. Return either starts the
 * conversation, turns the typed text into a chip or asks the host to look up an unknown ID. Return
 * and the add button block further input, and signalAddUserCompleted lifts both blocks, so a path
 * that starts with Return has to end in that signal.
 */
#include "session/PeltoNewConvoPage.h"

#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoUser.h"
#include "forms/ui_PeltoNewConvoPage.h"
#include "peltowidgets/MenuUser.h"
#include "peltowidgets/MenuUserDelegate.h"
#include "peltowidgets/PeltoConvoGroupMgr.h"
#include "peltowidgets/PeltoConvoGroupWidget.h"
#include "peltowidgets/UserMember.h"
#include "services/PeltoConvofindService.h"
#include "session/PeltoPageHeader.h"
#include "session/PeltoPageHost.h"

#include <QKeyEvent>

using PeltoCore::PeltoConvo;
using PeltoCore::PeltoUser;

PeltoNewConvoPage::PeltoNewConvoPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoNewConvoPage)
{
    // The form comes first: the group manager, the delegate and the connections below all use its
    // widgets.
    ui->setupUi(contentFrame);
    groupMgr = new PeltoConvoGroupMgr(ui->toConvoGroupFrame, maximumRecipients, 4);
    ui->toFrame->hide();
    ui->toMembers->setItemDelegate(new MenuUserDelegate(ui->toMembers));

    connect(groupMgr, &PeltoConvoGroupMgr::signalTextChanged, this, &PeltoNewConvoPage::slotToGrpMgrOnTextChanged);
    connect(groupMgr, &PeltoConvoGroupMgr::signalReturnPressed, this, &PeltoNewConvoPage::slotToGrpMgrOnReturn);
    connect(groupMgr, &PeltoConvoGroupMgr::signalEscapePressed, this, &PeltoNewConvoPage::slotToGrpMgrOnEscape);
    connect(groupMgr, &PeltoConvoGroupMgr::signalMemberRemoved, this,
            &PeltoNewConvoPage::slotToGrpMgrOnMemberRemoved);
    connect(ui->toMembers, &QListWidget::clicked, this, &PeltoNewConvoPage::slotToUserList);
    connect(ui->convoTag, &QLineEdit::returnPressed, this, &PeltoNewConvoPage::slotTagChanged);
    connect(ui->toAdd, &QToolButton::clicked, this, &PeltoNewConvoPage::onAddFriendClicked);
    // Direct, so the blocks are already lifted when the emit returns and the code after it can
    // rely on that.
    connect(this, &PeltoNewConvoPage::signalAddUserCompleted, this, &PeltoNewConvoPage::onAddUserCompleted,
            Qt::DirectConnection);
}

PeltoNewConvoPage::~PeltoNewConvoPage()
{
    delete ui;
}

// The title changes even if the controls don't become current. The returned index is what
// setCurrentControls() takes.
int PeltoNewConvoPage::addControls(const QString &title, QWidget *controls, bool makeCurrent)
{
    const int index = ui->newConvoControls->addWidget(controls);
    header()->setTitle(title);
    if (makeCurrent)
        ui->newConvoControls->setCurrentWidget(controls);
    return index;
}

void PeltoNewConvoPage::setCurrentControls(int index)
{
    ui->newConvoControls->setCurrentIndex(index);
}

// --- Helpers ----------------------------------------------------------------

QString PeltoNewConvoPage::displayNameOf(PeltoUser *user) const
{
    return main ? main->userDisplayName(user) : user->displayName();
}

void PeltoNewConvoPage::focusEntry()
{
    if (QLineEdit *line = groupMgr->inputLine())
        line->setFocus(Qt::OtherFocusReason);
}

void PeltoNewConvoPage::relayout()
{
    ui->horizontalLayout_PeltoNewConvoPage->invalidate();
    ui->horizontalLayout_PeltoNewConvoPage->update();
    ui->toConvoGroupFrame->repaint();
}

void PeltoNewConvoPage::addRecipient(const QString &id, const QString &name)
{
    // A full list ignores the recipient without a message; callers that owe the user one use
    // refuseFull().
    if (groupMgr->memberCount() >= maximumRecipients)
        return;
    // The count is read before the chip is added, so zero means this is the first recipient and
    // the controls become usable.
    if (groupMgr->memberCount() == 0)
        ui->newConvoControls->setEnabled(true);
    groupMgr->addMember(name, id);
    focusEntry();
    relayout();
}

void PeltoNewConvoPage::setTagVisible(bool visible)
{
    ui->convoTag->setVisible(visible);
}

// Back to no recipients: the controls stay in view but disabled until addRecipient() adds the
// first one.
void PeltoNewConvoPage::resetRecipients()
{
    groupMgr->clear();
    setTagVisible(false);
    ui->newConvoControls->show();
    ui->newConvoControls->setEnabled(false);
    focusEntry();
}

void PeltoNewConvoPage::fillMemberList(const QList<PeltoUser *> &users)
{
    // No users leaves the rows and their visibility untouched; a caller that wants the list gone
    // hides it itself.
    if (users.isEmpty())
        return;
    // Clearing deletes the old rows, so no pointer to a MenuUser may be used after this.
    ui->toMembers->clear();
    for (PeltoUser *user : users) {
        // Friends who are already chips are skipped, so picking one makes it vanish from the list
        // on the next fill.
        if (user->isHidden || groupMgr->contains(user->userName()))
            continue;
        ui->toMembers->addItem(new MenuUser(user, false, true));
    }
    ui->toMembers->show();
}

// The users of the friends list that its filter and the account left in view.
QList<PeltoUser *> PeltoNewConvoPage::searchableFriends() const
{
    QList<PeltoUser *> users;
    if (!main)
        return users;
    for (UserMember *row : main->friendRows()) {
        if (row && row->user && !row->isHidden() && !row->filteredOut && !row->user->isHidden)
            users.append(row->user);
    }
    return users;
}

// Finds the key anywhere in either name: "ann" finds both "Anna" and "Joanne". Friends who are
// already chips count too; slotToUser() reports them as duplicates.
QList<PeltoUser *> PeltoNewConvoPage::matchingFriends(const QString &key) const
{
    QList<PeltoUser *> matches;
    for (PeltoUser *user : searchableFriends()) {
        if (displayNameOf(user).contains(key, Qt::CaseInsensitive)
            || user->userName().contains(key, Qt::CaseInsensitive))
            matches.append(user);
    }
    return matches;
}

void PeltoNewConvoPage::refuseFull()
{
    if (main)
        main->showError(tr("Cannot send to more than %1 users").arg(maximumRecipients));
    if (QLineEdit *line = groupMgr->inputLine()) {
        // If clearing comes back as a text change, the empty text is handled before the limit is
        // tested there, so this isn't entered again.
        line->clear();
        if (isVisible())
            line->setFocus(Qt::OtherFocusReason);
    }
}

// --- Search and entry -------------------------------------------------------

void PeltoNewConvoPage::slotToGrpMgrOnTextChanged(const QString &changed)
{
    // Reset before any return below, so Return can't act on a match from an earlier text.
    singleMatch = nullptr;
    ui->toFrame->hide();
    ui->toFriend->clear();
    const QString key = changed.trimmed().toLower();
    setTagVisible(groupMgr->memberCount() >= 2);

    if (key.isEmpty()) {
        // Undoes the disabling done further down while text was being typed, once the entry is
        // empty again.
        if (groupMgr->memberCount() >= 1)
            ui->newConvoControls->setEnabled(true);
        fillMemberList(searchableFriends());
        // slotToUser() relies on this emit: it passes an empty text here to end the blocking that
        // Return began.
        emit signalAddUserCompleted();
        return;
    }
    if (groupMgr->memberCount() >= maximumRecipients) {
        refuseFull();
        return;
    }
    // Unresolved text in the entry keeps the controls disabled, so a conversation can't be started
    // from them until the text becomes a chip or is removed.
    ui->newConvoControls->setEnabled(false);
    const QList<PeltoUser *> matches = matchingFriends(key);
    if (matches.isEmpty()) {
        ui->toMembers->hide();
        // The bar appears only for a well-formed ID, but its text is set in either case, because
        // slotOnConvoStart() also takes e-mail addresses and phone numbers from it.
        ui->toFrame->setVisible(PeltoUtil::isValidPeltoId(key));
        ui->toFriend->setText(key);
        return;
    }
    if (matches.size() == 1)
        singleMatch = matches.first();
    fillMemberList(matches);
    ui->toFriend->setText(key);
}

// Blocks the group manager so that a second Return can't start the same work again; every way
// through slotOnConvoStart() ends in signalAddUserCompleted, which unblocks it.
void PeltoNewConvoPage::slotToGrpMgrOnReturn()
{
    groupMgr->setSignalsBlocked(true);
    slotOnConvoStart();
}

void PeltoNewConvoPage::slotOnConvoStart()
{
    QLineEdit *line = groupMgr->inputLine();
    const QString raw = line ? line->text().trimmed() : QString();
    const QString key = raw.toLower();

    // Return on an empty entry means the recipients are complete. A null convo asks for a new
    // conversation, otherwise friends are added to that one.
    if (key.isEmpty() && main) {
        main->groupconvoStart(convo);
        emit signalAddUserCompleted();
        return;
    }
    // One match isn't enough, the text must be a whole name: with "Anna" as the only match, "ann"
    // falls through to the ID checks. The untrimmed case is kept in raw because key is lowercase:
    // "Anna" equals the display name only through raw.
    if (singleMatch
        && (key == displayNameOf(singleMatch) || key == singleMatch->userName()
            || raw == singleMatch->displayName())) {
        if (main && main->isLoggedInUser(key)) {
            main->showError(tr("Unable to add %1.").arg(key));
            emit signalAddUserCompleted();
        } else {
            slotToUser(singleMatch);
        }
        return;
    }
    // Tested after the match, so a friend with a three-letter name can still be entered; an
    // unknown "bob" is refused, "bob7" goes on.
    if (key.length() <= 3) {
        if (main)
            main->showError(tr("Please enter more information."));
        emit signalAddUserCompleted();
        return;
    }
    if (PeltoUtil::isValidEmail(key) || PeltoUtil::isValidPeltoId(key) || PeltoUtil::isValidPhoneNumber(key)) {
        if (main)
            main->toFriend(ui->toFriend->text());
    } else if (main) {
        main->showError(tr("Could not verify id as email, username, or phone. Please check format."));
    }
    emit signalAddUserCompleted();
}

void PeltoNewConvoPage::slotToGrpMgrOnEscape()
{
    ui->convoTag->clear();
    emit signalCompleted();
}

// With one recipient left and an empty entry, the controls are disabled here and enabled again by
// the text change below; with none left they stay disabled.
void PeltoNewConvoPage::slotToGrpMgrOnMemberRemoved()
{
    if (groupMgr->memberCount() < 2) {
        ui->newConvoControls->show();
        ui->newConvoControls->setEnabled(false);
        if (groupMgr->memberCount() == 0)
            setTagVisible(false);
    }
    QLineEdit *line = groupMgr->inputLine();
    slotToGrpMgrOnTextChanged(line ? line->text() : QString());
    relayout();
    focusEntry();
}

// --- Picking friends --------------------------------------------------------

void PeltoNewConvoPage::slotToUserList(const QModelIndex &index)
{
    if (groupMgr->memberCount() >= maximumRecipients) {
        refuseFull();
        return;
    }
    // The user is passed on as a pointer of its own, because slotToUser() refills the list and
    // deletes this row. A missing row gives null and is ignored.
    if (auto *row = dynamic_cast<MenuUser *>(ui->toMembers->item(index.row())))
        slotToUser(row->user);
}

void PeltoNewConvoPage::slotToUser(PeltoUser *user)
{
    if (!user) {
        emit signalAddUserCompleted();
        return;
    }
    if (!groupMgr->contains(user->userName())) {
        addRecipient(user->userName(), user->displayName());
        // Done after the chip is added, so the refilled list no longer offers this friend.
        slotToGrpMgrOnTextChanged(QString());
        if (QLineEdit *line = groupMgr->inputLine()) {
            line->clear();
            line->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (main)
        main->showError(tr("%1 already exists in list").arg(user->displayName()));
    if (isVisible())
        focusEntry();
    emit signalAddUserCompleted();
}

void PeltoNewConvoPage::onAddFriendClicked()
{
    if (!ui->toFrame->isVisible())
        return;
    // Keeps a second click from sending the same request; the button answers again after
    // signalAddUserCompleted.
    ui->toAdd->blockSignals(true);
    if (main)
        main->toFriend(ui->toFriend->text());
}

void PeltoNewConvoPage::onAddUserCompleted()
{
    groupMgr->setSignalsBlocked(false);
    ui->toAdd->blockSignals(false);
}

// --- States of the page -----------------------------------------------------

void PeltoNewConvoPage::slotOnConvoAdd()
{
    convo = nullptr;
    ui->newConvoControls->show();
    ui->newConvoControls->setEnabled(false);
    ui->convoTag->clear();
    ui->toMembers->clear();
    ui->toMembers->hide();
    ui->toFrame->hide();
    header()->setTitle(tr("New message"));
    setTagVisible(false);
    resetRecipients();
    // An empty search refills the friends list that was just cleared, now with no chips to leave
    // out.
    slotToGrpMgrOnTextChanged(QString());
}

void PeltoNewConvoPage::editConvo(PeltoConvo *existing)
{
    convo = existing;
    ui->convoTag->setText(existing ? existing->vGroupTag() : QString());
    ui->toMembers->clear();
    ui->toMembers->hide();
    header()->setTitle(tr("Add friends to conversation"));
    ui->toFrame->hide();
    resetRecipients();
    // Existing members become chips first and count towards maximumRecipients; they are added
    // after the reset, which would otherwise remove them.
    if (existing) {
        for (PeltoUser *member : existing->memberList()) {
            if (member)
                addRecipient(member->userName(), member->displayName());
        }
    }
    setTagVisible(groupMgr->memberCount() >= 2);
    slotToGrpMgrOnTextChanged(QString());
    focusEntry();
}

// Return in the name field starts the conversation while the entry line is enabled. Once
// applyTag() has disabled that line, it only sets the name on the conversation being edited, if
// there is one.
void PeltoNewConvoPage::slotTagChanged()
{
    QLineEdit *line = groupMgr->inputLine();
    if (line && line->isEnabled()) {
        line->setFocus(Qt::OtherFocusReason);
        if (main)
            main->groupconvoStart(convo);
        return;
    }
    if (convo)
        applyTag(convo);
}

int PeltoNewConvoPage::fillConvofind(PeltoConvofindService *request)
{
    const QList<PeltoConvoGroupWidget *> chips = groupMgr->chips();
    for (PeltoConvoGroupWidget *chip : chips)
        request->addUser(chip->memberId());
    // A single recipient makes no group, so the request's groupTag is left as it was.
    if (chips.size() > 1)
        request->groupTag = ui->convoTag->text();
    return chips.size();
}

// A null conversation skips the naming, but the page still ends its edit and reports completion.
void PeltoNewConvoPage::applyTag(PeltoConvo *created)
{
    if (created)
        created->setVGroupTag(ui->convoTag->text());
    if (QLineEdit *line = groupMgr->inputLine())
        line->setEnabled(false);
    convo = nullptr;
    emit signalCompleted();
}

// Escape outside the entry line does the same as slotToGrpMgrOnEscape() and isn't passed on to the
// base class.
void PeltoNewConvoPage::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        ui->convoTag->clear();
        emit signalCompleted();
        return;
    }
    PeltoSessionPage::keyReleaseEvent(event);
}
