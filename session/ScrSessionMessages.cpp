// Built with message list interactions.
// Clicking, unlocking and the context menu of the message list, and the
// delivery errors of a message.

#include "session/ScrSession.h"

#include "app/PeltoMessageClass.h"
#include "db/PeltoError.h"
#include "db/PeltoMessage.h"
#include "db/PeltoOutbox.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/MessageMember.h"
#include "forms/ui_ScrSession.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QMenu>

namespace {

// The table holds pointers, so the entry at the position is dereferenced and the two classes are
// compared by value.
bool isClass(PeltoCore::PeltoMessage *message, PeltoMessageClassPosition position)
{
    return messageClassOf(message->shownType()) == *messageClassTable().at(position);
}

// Gives null for a null item as well as for an item of another type, so callers need to test only
// the result.
MessageMember *messageRow(QListWidgetItem *item)
{
    return dynamic_cast<MessageMember *>(item);
}

} // namespace

void ScrSession::closeVoicePlayer()
{
    if (!ui->playerFrame->isVisible())
        return;
    ui->playerFrame->hide();
    ui->message->show();
    main->destroyAudioPlayer();
}

void ScrSession::onMessageClicked(QListWidgetItem *item)
{
    closeVoicePlayer();
    MessageMember *row = messageRow(item);
    if (!row || !row->message())
        return;
    ui->lvMessages->setCurrentItem(item);
    PeltoCore::PeltoMessage *message = row->message();
    if (!main->openMessage(message))
        return;
    if (!row->isVoiceClip || !isClass(message, MessageClassVoice))
        return;
    // A negative step means the clip is not running, so the click starts it. At zero or above the
    // click ends the progress instead and creates no player.
    if (row->playbackStep < 0) {
        messageListDelegate->finishPlaybackProgress();
        cancelRecord();
        const QByteArray body = message->audioBody();
        main->createAudioPlayer(QAudioDeviceInfo::defaultOutputDevice(), body);
        main->toggleAudioPlayback();
        // The length is whole division plus one, which keeps it above zero even for an empty body:
        // 40000 bytes give 2 + 1 = 3, and 16000 give 2.
        messageListDelegate->startPlaybackProgress(row, unsigned(body.size() / 16000 + 1));
        playAniTimer.start(33);
    } else {
        messageListDelegate->finishPlaybackProgress();
        cancelRecord();
    }
}

void ScrSession::onMessageOpen()
{
    onMessageClicked(ui->lvMessages->currentItem());
}

void ScrSession::onShowErrors(PeltoCore::PeltoMessage *msg)
{
    if (!msg)
        return;
    // The errors are looked up only while the kept list is empty. fillMessageMenu fills the same
    // list, so choosing the entry from the menu reuses it.
    if (msg->errorList.isEmpty())
        msg->errorList = msg->errors();
    QString text;
    for (PeltoCore::PeltoError *error : qAsConst(msg->errorList))
        text += error->text() + QLatin1Char('\n');
    showError(text);
}

void ScrSession::onShowErrors()
{
    if (PeltoCore::PeltoMessage *message = currentMessage())
        onShowErrors(message);
}

PeltoCore::PeltoMessage *ScrSession::currentMessage() const
{
    MessageMember *row = messageRow(ui->lvMessages->currentItem());
    return row ? row->message() : nullptr;
}

void ScrSession::closePopups()
{
    if (messageListDelegate)
        messageListDelegate->closeAttachmentViewer();
}

// An id alone is not enough: an outbox message can carry one and still be waiting for the
// server's. For outgoing messages fillMessageMenu offers resending when this returns false. The
// message must not be null.
bool ScrSession::hasServerId(PeltoCore::PeltoMessage *message)
{
    if (message->msgId().isEmpty())
        return false;
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
    return !(outbox && outbox->awaitsServerId());
}

void ScrSession::onMessageContext(QPoint pos)
{
    closeVoicePlayer();
    closePopups();
    MessageMember *row = messageRow(ui->lvMessages->currentItem());
    if (!row || !row->message())
        return;
    // The menu acts on the current row, not on whatever row lies under pos, so pos has to fall
    // inside that row's bubble or nothing opens.
    if (row->bubbleRect.height() <= 0 || !row->bubbleRect.contains(pos))
        return;
    PeltoCore::PeltoMessage *message = row->message();
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
    if (outbox && outbox->sending)
        return;

    QMenu menu(this);
    fillMessageMenu(menu, message);
    // The flag covers the whole run of the menu. Events still queued when it closes are handled
    // before the flag drops, so they find it set.
    messageMenuOpen = true;
    runMenu(menu, ui->lvMessages->mapToGlobal(pos));
    QCoreApplication::processEvents();
    messageMenuOpen = false;
}

void ScrSession::fillMessageMenu(QMenu &menu, PeltoCore::PeltoMessage *message)
{
    menu.addAction(ui->actCopyMessage);
    menu.addAction(ui->actDeleteMessage);
    menu.addSeparator();
    menu.addAction(ui->actUnlockMessaage);
    menu.addSeparator();
    menu.addAction(ui->actResendMessage);
    menu.addAction(ui->actShowErrors);
    // The actions belong to the form and keep their state from one menu to the next, so they are
    // set afresh before the message decides what to allow.
    ui->actCopyMessage->setEnabled(false);
    ui->actUnlockMessaage->setEnabled(false);
    ui->actResendMessage->setEnabled(false);
    ui->actShowErrors->setEnabled(false);
    ui->actDeleteMessage->setEnabled(true);

    // Decoding the text of an unopened message would open it: asked only
    // where copying may be offered.
    auto copyable = [message] { return isClass(message, MessageClassText) && !message->bodyText().isEmpty(); };
    // Unlock and copy exclude each other here: open state 1 gets only unlock, and the text is not
    // asked for. Resending is not offered for incoming messages.
    if (message->isIncoming()) {
        if (message->openState() == 1)
            ui->actUnlockMessaage->setEnabled(true);
        else if (copyable())
            ui->actCopyMessage->setEnabled(true);
        return;
    }
    if (copyable())
        ui->actCopyMessage->setEnabled(true);
    if (!hasServerId(message)) {
        ui->actResendMessage->setEnabled(true);
        if (message->errorList.isEmpty())
            message->errorList = message->errors();
        if (!message->errorList.isEmpty())
            ui->actShowErrors->setEnabled(true);
    }
}

void ScrSession::runMenu(QMenu &menu, const QPoint &globalPos)
{
    menu.exec(globalPos);
}
