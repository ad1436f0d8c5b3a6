// Built with compose area and list helpers.
// Around the compose box: its growth and character counter, handing the text
// and the attachment slots to the main window, the destruct-time texts, the
// send-failure box, message links, scrolling to the last message, the
// conversation list binding and the screen's error box.

#include "session/ScrSession.h"

#include "app/PeltoMessageLength.h"
#include "db/PeltoConvo.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/peltoMessageBox.h"
#include "services/PeltoConvofindService.h"
#include "session/PeltoNewConvoPage.h"
#include "forms/ui_ScrSession.h"

#include <QScrollBar>
#include <QTextDocument>
#include <cmath>

// Lets the box grow with its text and keeps the character counter up to date.
void ScrSession::slotMessageInputTextChanged()
{
    QTextDocument *document = ui->message->document();
    const int height = int(std::lround(document->size().height()));
    const int maximum = ui->message->maximumHeight();
    // Grows when the text comes within 4 pixels of the maximum. At 44, a height of 40 gives 62; at
    // 62, a height of 58 gives 80. Each result is larger than the maximum before it, so nothing
    // shrinks here, and above 133 growth ends. Shrinking is left to takeMessageText and
    // resetComposer, which go back to 44.
    if (maximum - 4 <= height && maximum <= 133) {
        int grown = 62;
        if (height > 129)
            grown = 152;
        else if (height > 111)
            grown = 134;
        else if (height > 93)
            grown = 116;
        else if (height > 75)
            grown = 98;
        else if (height > 57)
            grown = 80;
        ui->message->setMaximumHeight(grown);
        ui->lvMessages->scrollToBottom();
        ui->lvMessages->update();
    }
    // The counter shows what was typed, the number the limit is told in.
    const int count = PeltoMessageLength::typedCharacters(ui->message->toPlainText());
    composeCharacterCount = unsigned(count);
    // Three bands: over the limit the count is shown in one colour, from CounterFrom on in
    // another, and below that the counter is hidden.
    if (!PeltoMessageLength::fits(count)) {
        ui->tach->setStyleSheet(QStringLiteral("color: #f39200;"));
        ui->tach->setText(QString::number(count));
        ui->tach->show();
    } else if (count >= PeltoMessageLength::CounterFrom) {
        ui->tach->setStyleSheet(QStringLiteral("color: orange;"));
        ui->tach->setText(QString::number(count));
        ui->tach->show();
    } else {
        ui->tach->hide();
    }
}

// Hands over the text and empties the box, but only if the length fits. Text that is too long is
// returned as well and stays in the box for editing, so the caller has to check the length itself.
QString ScrSession::takeMessageText()
{
    const QString text = ui->message->toPlainText();
    if (PeltoMessageLength::fits(text)) {
        ui->message->clear();
        ui->tach->hide();
        ui->message->setMaximumHeight(44);
        composeCharacterCount = 0;
    }
    return text;
}

// Returns the widget even if the slot is empty, and null only for an index outside 0 to 2. The two
// getters below also treat an empty slot as having no content.
AttachmentWidget *ScrSession::attachmentWidget(int slot) const
{
    if (slot < 0 || slot > 2)
        return nullptr;
    return attachments[slot];
}

QImage ScrSession::attachmentImage(int slot) const
{
    // The empty check matters: resetCaptureArea marks slots empty but leaves attachmentImages
    // alone, so an old picture may still be stored there.
    if (slot < 0 || slot > 2 || attachments[slot]->isEmptySlot())
        return QImage();
    return attachmentImages[slot];
}

QByteArray ScrSession::attachmentData(int slot) const
{
    if (slot < 0 || slot > 2 || attachments[slot]->isEmptySlot())
        return QByteArray();
    return attachments[slot]->data();
}

void ScrSession::enableComposeTools()
{
    for (QWidget *tool : {static_cast<QWidget *>(ui->captureAudio), static_cast<QWidget *>(ui->captureCamera),
                          static_cast<QWidget *>(ui->attachmentButton)}) {
        tool->show();
        tool->setEnabled(true);
    }
}

void ScrSession::disableComposeTools()
{
    ui->captureAudio->setEnabled(false);
    ui->captureCamera->setEnabled(false);
    ui->attachmentButton->setEnabled(false);
}

void ScrSession::disableCaptureButtons()
{
    ui->captureAudio->setEnabled(false);
    ui->captureCamera->setEnabled(false);
}

void ScrSession::focusMessageEntry()
{
    if (ui->contentStack->currentWidget() == ui->messagesPage)
        ui->message->setFocus(Qt::OtherFocusReason);
}

// Tests run from the largest unit down, and exact units get a singular text of their own. 172800
// gives "2 days", 5400 gives "1.5 hours" and 90 gives "1.5 minutes". Above 120 seconds minutes are
// whole numbers, so 150 gives "2 minutes".
QString ScrSession::destructTimeText(qint64 seconds)
{
    if (seconds == 0)
        return tr("Never");
    if (seconds > 86400)
        return tr("%1 days").arg(QString::number(double(seconds) / 86400.0, 'g'));
    if (seconds == 86400)
        return tr("1 day");
    if (seconds > 3600)
        return tr("%1 hours").arg(QString::number(double(seconds) / 3600.0, 'g'));
    if (seconds == 3600)
        return tr("1 hour");
    if (seconds > 120)
        return tr("%1 minutes").arg(seconds / 60);
    if (seconds > 60)
        return tr("%1 minutes").arg(QString::number(double(seconds) / 60.0, 'g'));
    if (seconds == 60)
        return tr("1 minute");
    if (seconds == 1)
        return tr("1 second");
    return tr("%1 seconds").arg(seconds);
}

QString ScrSession::destructPlaceholderText(qint64 seconds, bool enterHint)
{
    // Zero stands for no destruct time, so it gets its own sentence instead of the "Never" that
    // destructTimeText would put in.
    if (seconds != 0) {
        const QString time = destructTimeText(seconds);
        return enterHint ? tr("Destructs in %1 - press ENTER to send").arg(time) : tr("Destructs in %1").arg(time);
    }
    return enterHint ? tr("Destruct disabled - press ENTER to send") : tr("Destruct disabled.");
}

void ScrSession::setDestructTag(long timeout)
{
    ui->msgDestructLabel->setText(destructTimeText(int(timeout)));
}

void ScrSession::showSendFailure(const QString &text, bool offerOthers)
{
    // The current message is looked up here, before the box opens, so a later change of selection
    // has no effect on the buttons.
    showSendFailure(text, offerOthers, currentMessage());
}

void ScrSession::showSendFailure(const QString &text, bool offerOthers, PeltoCore::PeltoMessage *failed)
{
    auto *box = new peltoMessageBox(this, 0, 420);
    box->textLabel.setWordWrap(true);
    box->setText(text, Qt::AutoText);
    box->addButton(tr("&OK"), 1);
    box->addButton(tr("&Delete"), 2);
    if (offerOthers)
        box->addButton(tr("&Send to others"), 3);
    // The buttons act on the message that failed, not on whatever row is
    // selected when the box is answered.
    const int role = box->exec();
    // Role 1, the OK button, matches neither branch and leaves the failed message as it is.
    if (role == 2)
        main->deleteFailedMessage(failed);
    else if (role == 3)
        main->resendMessage(failed, true);
}

// Ignores links without the scheme. The link is passed by value, so cutting the scheme out changes
// only the local copy, and the rest goes to specifiedConvoStart.
void ScrSession::peltoMsgFromLink(QString link)
{
    static const QString scheme = QStringLiteral("pltmesg://");
    if (!main || !link.contains(scheme))
        return;
    link.remove(scheme);
    main->specifiedConvoStart(link);
}

// Selects the last message and brings it into view; an absent or empty model has no last row and
// is left alone.
void ScrSession::onScroll()
{
    QAbstractItemModel *model = ui->lvMessages->model();
    if (!model || model->rowCount() == 0)
        return;
    const QRect full = ui->lvMessages->geometry();
    // The list is 40 pixels shorter only while scrollTo works out the position. The full geometry
    // is put back below, so each path past this point has to reach that line.
    ui->lvMessages->setGeometry(full.adjusted(0, 0, 0, -40));
    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    ui->lvMessages->setCurrentIndex(last);
    ui->lvMessages->scrollTo(last, QAbstractItemView::EnsureVisible);
    ui->lvMessages->setGeometry(full);
}

// Binds a conversation list and opens its first entry; null only detaches the present one.
void ScrSession::setConvoList(PeltoNotifyList *list)
{
    if (!list) {
        convoListDelegate->detachList();
        return;
    }
    convoListDelegate->attachList(list);
    // The list has to be attached first, or there would be no new row to select. If it is empty,
    // currentItem is null and no conversation is opened.
    ui->lvConvos->setCurrentRow(0);
    ui->lvConvos->update();
    if (QListWidgetItem *item = ui->lvConvos->currentItem()) {
        if (auto *row = dynamic_cast<ConvoMember *>(item))
            main->openConvo(static_cast<PeltoCore::PeltoConvo *>(row->object));
        ui->lvConvos->scrollToTop();
    }
}

PeltoCore::PeltoConvo *ScrSession::currentConvo() const
{
    // The cast gives null both when nothing is selected and when the row is not a ConvoMember, so
    // callers have to expect null.
    auto *row = dynamic_cast<ConvoMember *>(ui->lvConvos->currentItem());
    return row ? static_cast<PeltoCore::PeltoConvo *>(row->object) : nullptr;
}

void ScrSession::onConvoEdit()
{
    if (PeltoCore::PeltoConvo *convo = currentConvo())
        ui->convoPage->editConvo(convo);
}

void ScrSession::showError(const QString &errmsg)
{
    showMessageBox(errmsg, QCoreApplication::translate("peltoScreen", "&Dismiss"));
}


QString ScrSession::messageText() const
{
    return ui->message->toPlainText();
}

void ScrSession::applyConvoTag(PeltoCore::PeltoConvo *convo)
{
    ui->convoPage->applyTag(convo);
}

void ScrSession::fillConvofind(QObject *request)
{
    ui->convoPage->fillConvofind(qobject_cast<PeltoConvofindService *>(request));
}

// Ends playback in the view and in the player. Besides the player's own signal, the voice panel
// and stopAllMedia lead here too.
void ScrSession::playerDone()
{
    playAniTimer.stop();
    messageListDelegate->finishPlaybackProgress();
    main->destroyAudioPlayer();
}

void ScrSession::playerPos(uint secs)
{
    messageListDelegate->setPlaybackProgress(secs);
}

void ScrSession::onPlayAni()
{
    messageListDelegate->repaintPlayingMessage();
}

void ScrSession::onMicAni()
{
    // The picture is set before the step, so the frame has to be within 0 to 59 on entry. The wrap
    // below keeps it there.
    ui->recordButton->setIcon(micIcons[micFrame]);
    ++micFrame;
    if (micFrame > 59)
        micFrame = 0;
}
