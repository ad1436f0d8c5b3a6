// Built with conversation switching.
// Opening a conversation (drafts, recipients, destruct time, a quicker
// message check), clicks and selection in the conversation list, its context
// menu and removal prompt, and loading the friends list.

#include "session/ScrSession.h"

#include "app/PeltoAppClock.h"
#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/ListConnector.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/UserMember.h"
#include "session/PeltoFriendsPage.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/PeltoTickSchedule.h"
#include "forms/ui_ScrSession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>

// Keeps the conversation list, the message view and the compose box in step as conversations are
// opened, closed, clicked, edited or removed. A click first stops media and recording, then asks
// the main window to open the row's conversation; openConvo, given a message list, saves the draft
// of the row being left, attaches the new list and restores the new row's draft. The shared state
// is convoListDelegate->openRow, the row whose draft the compose box holds. It is null for a
// closed view or a conversation without a row, so code using it has to test it.
ConvoMember *ScrSession::rowOfConvo(PeltoCore::PeltoConvo *convo) const
{
    return static_cast<ConvoMember *>(convoListDelegate->rowMap.value(convo, nullptr));
}

void ScrSession::openConvo(PeltoCore::PeltoConvo *convo, PeltoNotifyList *list)
{
    // With the screen inactive the previous row is forgotten first, so the draft step further down
    // finds no row and leaves stored drafts alone.
    if (!screenActive)
        convoListDelegate->openRow = nullptr;
    styleConversationList();
    messageMenuOpen = false;
    // No list means there is nothing to show: the view is closed, and the draft, polling and
    // recipient steps are skipped.
    if (!list) {
        closeConvoView();
        lastActivityTime = steadySeconds();
        return;
    }
    // This has to come before openRow changes: the compose box still holds the text of the row
    // being left, and restoreDraft overwrites it below.
    if (ConvoMember *left = convoListDelegate->openRow)
        left->saveDraft(ui->message->toPlainText(), composeDestructTime);
    convoListDelegate->openRow = rowOfConvo(convo);
    messageListDelegate->attachListAsync(list);
    showContentPage(ui->messagesPage);
    showConvos();
    ui->lvMessages->scrollToBottom();

    // The schedule works on copies of the two poll values. Only the period is taken back, so
    // pollCounter goes on from where it was.
    PeltoTickSchedule schedule{unsigned(pollCounter), unsigned(pollPeriod)};
    schedule.convoOpened(main->secondsSinceConvoActivity());
    pollPeriod = int(schedule.period);

    ui->messageFrame->setEnabled(true);
    ui->msgControls->setEnabled(true);
    ui->msgDestructFrame->hide();
    setComposeDestructTime(convo ? convo->destructTime.load() : -1);
    ui->msgDestructButton->show();
    ui->msgDestructLabel->show();
    ui->msgInfo->setEnabled(true);
    // Recipients come from the conversation itself, the draft from openRow, so restoreDraft
    // depends on openRow having been set above.
    showRecipients(convo);
    restoreDraft(convo);

    if (messageListDelegate->connector) {
        connect(messageListDelegate->connector, SIGNAL(showErrors(PeltoCore::PeltoMessage *)), this,
                SLOT(onShowErrors(PeltoCore::PeltoMessage *)));
    }
    lastActivityTime = steadySeconds();
}

void ScrSession::closeConvoView()
{
    // Cleared together with the box below: if the row stayed set, the next openConvo would save
    // the emptied box as that row's draft.
    convoListDelegate->openRow = nullptr;
    messageListDelegate->detachList();
    ui->messageFrame->setEnabled(false);
    ui->msgControls->setEnabled(false);
    // The widgets are of different classes; the casts give the braced list the single element type
    // that the loop needs.
    for (QWidget *widget : {static_cast<QWidget *>(ui->msgDestructFrame), static_cast<QWidget *>(ui->msgDestructButton),
                            static_cast<QWidget *>(ui->msgDestructLabel), static_cast<QWidget *>(ui->msgTo1),
                            static_cast<QWidget *>(ui->msgTo2), static_cast<QWidget *>(ui->msgTo3),
                            static_cast<QWidget *>(ui->msgToInf)})
        widget->hide();
    ui->msgInfo->setEnabled(false);
    ui->lvMessages->clear();
    ui->message->clear();
    // The same -1 that openConvo and restoreDraft use when there is no conversation to take a time
    // from.
    composeDestructTime = -1;
    composeCharacterCount = 0;
}

// Shows up to three member names, with "..." in a fourth label when there are more. A null
// conversation counts as one without members, which hides all four labels.
void ScrSession::showRecipients(PeltoCore::PeltoConvo *convo)
{
    const QList<PeltoCore::PeltoUser *> users = convo ? convo->memberList() : QList<PeltoCore::PeltoUser *>();
    const int count = users.size();
    // Capped at four, because the name width below shrinks with this number and must not go on
    // shrinking for large groups.
    const int shown = qMin(count, 4);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    ui->msgToInf->setVisible(count >= 4);
    if (count >= 4)
        ui->msgToInf->setText(QStringLiteral("..."));
    QLabel *labels[3] = {ui->msgTo1, ui->msgTo2, ui->msgTo3};
    // Each label is set to shown or hidden on each call, so nothing is left over from the previous
    // conversation. With two members, label 3 is hidden and labels 2 and 1 are filled.
    for (int k = 3; k >= 1; --k) {
        QLabel *label = labels[k - 1];
        if (count < k) {
            label->hide();
            continue;
        }
        const QString name = main->userDisplayName(users.at(k - 1));
        // More names get less room each: 110 pixels for one member, 100 for two, 90 for three and
        // 80 from four on.
        label->setText(metrics.elidedText(name, Qt::ElideRight, 120 - 10 * shown));
        label->show();
    }
}

void ScrSession::restoreDraft(PeltoCore::PeltoConvo *convo)
{
    ConvoMember *row = convoListDelegate->openRow;
    // A conversation without a row has no draft: the box starts empty.
    const QString text = row ? row->draftText : QString();
    const int destruct = row ? row->draftDestructTime : -1;
    ui->message->setPlainText(text);
    composeCharacterCount = unsigned(text.size());
    composeDestructTime = destruct;
    // A stored time of 0 means the draft has none of its own, and the conversation's time applies.
    // With a conversation time of 30, a draft time of 0 gives 30 and a draft time of 60 gives 60;
    // without a row the value is -1.
    if (destruct != 0)
        setComposeDestructTime(destruct);
    else
        setComposeDestructTime(convo ? convo->destructTime.load() : -1);
}

void ScrSession::onConvoClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    stopAllMedia();
    expand();
    main->stopCamera();
    videoTimer.stop();
    ui->videoStatus->setText(QString());
    ui->videoStatus1->setText(QString());
    ui->videoRecordButton->setIcon(QIcon(QStringLiteral(":/images/record_new")));
    main->destroyAudioRecorder();
    main->destroyAudioPlayer();
    // Deleted at once rather than later, so the pointer and its expiry are reset with it;
    // otherwise a later test of popup would reach a dead object.
    if (popup) {
        delete popup;
        popup = nullptr;
        popupExpiry = 0;
    }

    ui->lvConvos->setCurrentItem(item);
    ui->audioFrame->hide();
    ui->messageFrame->show();
    ui->msgControls->show();
    ui->cameraFrame->hide();
    ui->cancel1->hide();
    ui->spacer1->hide();
    ui->lvMessages->show();
    resetCaptureArea();
    enableComposeTools();
    ui->message->setEnabled(true);
    ui->message->setFocus(Qt::OtherFocusReason);

    // Milliseconds since the previous click. The first click has no predecessor: it starts the
    // timer and counts as 0.
    const qint64 elapsed = convoClickTimer.isValid() ? convoClickTimer.restart() : (convoClickTimer.start(), 0);
    // On the edit page only a click more than 460 ms after the last one switches to the messages
    // here. A second click after 200 ms does not, so a double click can leave the edit page open.
    if (ui->contentStack->currentWidget() == ui->convoPage && elapsed > 460)
        showContentPage(ui->messagesPage);
    // An item of another class has no conversation behind it and opens nothing.
    if (auto *row = dynamic_cast<ConvoMember *>(item))
        main->openConvo(static_cast<PeltoCore::PeltoConvo *>(row->object));
}

void ScrSession::onConvoSelected()
{
    if (!main->loggedIn() || !main->convoMessages())
        return;
    // Selecting the open row again leaves its playback progress alone; only moving to another row
    // ends it.
    if (ui->lvConvos->currentItem() != convoListDelegate->openRow)
        messageListDelegate->finishPlaybackProgress();
}

void ScrSession::showConvo(PeltoCore::PeltoConvo *convo)
{
    // Only selects the row and enables the controls; messages and draft are left as they are.
    // Without a row just the list is brought up.
    if (ConvoMember *row = rowOfConvo(convo)) {
        ui->lvConvos->setCurrentItem(row);
        ui->messageFrame->setEnabled(true);
        ui->message->setEnabled(true);
        ui->msgControls->setEnabled(true);
        ui->msgDestructFrame->hide();
        ui->msgDestructButton->show();
        ui->msgDestructLabel->show();
        ui->msgInfo->setEnabled(true);
    }
    showConvos();
}

void ScrSession::onConvoContext(QPoint pos)
{
    // The menu acts on the current row, so a click outside that row's rectangle, such as on the
    // empty part of the list, is ignored.
    const QModelIndex index = ui->lvConvos->currentIndex();
    if (!index.isValid() || !ui->lvConvos->visualRect(index).contains(pos))
        return;
    resetCaptureArea();
    setOptionsButtonActive(false);
    setNewMessageButtonActive(false);
    setFriendsButtonActive(false);
    convoListDelegate->setSelectionVisible(true);
    if (ui->msgDestructFrame->isVisible()) {
        ui->messageFrame->show();
        ui->msgControls->show();
        ui->message->setFocus(Qt::OtherFocusReason);
        ui->message->moveCursor(QTextCursor::Start);
    }
    QMenu menu(this);
    menu.addAction(ui->actEditConvo);
    menu.addAction(ui->actDelConvo);
    runMenu(menu, ui->lvConvos->mapToGlobal(pos));
    // Handles what is still queued while the menu, a local object, exists. The events can change
    // the screen, so nothing after this relies on its state.
    QCoreApplication::processEvents();
}

QString ScrSession::convoRemovalName(PeltoCore::PeltoConvo *convo, int width, const QFontMetrics &metrics,
                                     bool &richText) const
{
    const int members = convo->memberList().size();
    PeltoCore::PeltoUser *last = convo->lastUser(true);
    const QString lastName = last ? main->userDisplayName(last) : QString();
    // Tells the caller how the name must be displayed. A name for fewer than two members is
    // returned unescaped and is only fit for plain text.
    richText = members >= 2;
    if (members < 2)
        return metrics.elidedText(lastName, Qt::ElideRight, width);
    const QString tag = convo->vGroupTag();
    // Group names are chosen by other users: they are shown as text, never
    // read as markup.
    if (!tag.isEmpty())
        return QStringLiteral("<i>") + metrics.elidedText(tag, Qt::ElideRight, width).toHtmlEscaped()
               + QStringLiteral("</i>");
    // Shortened before escaping, so the width is measured on the visible text and an entity such
    // as &amp; is not cut in half. Three members without a tag give the last user's name and "
    // +2".
    return metrics.elidedText(lastName, Qt::ElideRight, width).toHtmlEscaped() + QStringLiteral(" +")
           + QString::number(members - 1);
}

void ScrSession::onConvoKill()
{
    PeltoCore::PeltoConvo *convo = currentConvo();
    if (!convo)
        return;
    auto *box = new peltoMessageBox(this, 0, 420);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    bool richText = false;
    const QString name = convoRemovalName(convo, box->width() / 2, QFontMetrics(font), richText);
    // The format has to follow richText: escaped text shown as plain would display its entities,
    // and an unescaped name shown as rich text would be read as markup.
    box->setText(tr("Remove %1's message(s)?").arg(name), richText ? Qt::RichText : Qt::PlainText);
    box->addButton(tr("&Yes"), 1);
    box->addButton(tr("&No"), 2);
    // exec() gives the number of the pressed button; any result other than 1 keeps the
    // conversation.
    if (box->exec() == 1)
        main->killConvo(convo);
}

void ScrSession::onConvoEdit(QListWidgetItem *item)
{
    ui->lvConvos->setCurrentItem(item);
    const bool hasRows = ui->lvConvos->count() > 0;
    // Works as a toggle. From another page it opens the editor, from the editor it returns to the
    // messages, and with an empty list it goes to the friends page, whose list mode is set before
    // it is shown.
    if (ui->contentStack->currentWidget() != ui->convoPage && hasRows) {
        onConvoEdit();
    } else if (!hasRows) {
        ui->friendsPage->allowListMode = main->allowListMode();
        showContentPage(ui->friendsPage);
    } else {
        showContentPage(ui->messagesPage);
    }
}

void ScrSession::setUserList(PeltoNotifyList *users, PeltoNotifyList *contacts)
{
    Q_UNUSED(contacts) // the address-book rows come through setContacts
    UserDelegate *delegate = friendsDelegate();
    if (!delegate)
        return;
    if (!users) {
        delegate->detachList();
        return;
    }
    delegate->attachList(users);
    // Needs the rows that attachList has just provided. With an empty list there is no current
    // member, and the user page stays as it was.
    ui->friendsPage->selectFirstRow();
    if (UserMember *member = ui->friendsPage->currentMember()) {
        if (PeltoCore::PeltoUser *user = member->user)
            showUser(user);
    }
    lastActivityTime = steadySeconds();
}

bool ScrSession::styleConversationList()
{
    // What the plugin interfaces offer lies outside this program: a plugin
    // object that answers none of them counts as absent.
    return true;
}

void ScrSession::onFriendsContext(QPoint pos)
{
    UserMember *member = ui->friendsPage->currentMember();
    if (!member || !member->user)
        return;
    QMenu menu(this);
    menu.addAction(ui->actShowFriend);
    menu.addAction(ui->actMessageFriend);
    menu.addAction(ui->actDeleteFriend);
    // Messaging is offered when the two flags agree: in allow-list mode for a user on the list, in
    // block-list mode for a user not on it.
    ui->actMessageFriend->setEnabled(member->user->onPrivacyList == main->allowListMode());
    // The list is found by its object name inside the page, so renaming that widget breaks this
    // call without a compile error.
    menu.exec(ui->friendsPage->findChild<QWidget *>(QStringLiteral("lvUsers"))->mapToGlobal(pos));
    QCoreApplication::processEvents();
}
