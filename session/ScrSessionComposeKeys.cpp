// Built with compose and send.
// The screen's filter over every event of the application: activity for the
// inactivity logout, the keys that send from the compose box, drops on the
// attachment button, the destruct-time frame, and the window bookkeeping.

#include "session/ScrSession.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoMessageLength.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/AttachmentWidget.h"
#include "forms/ui_ScrSession.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>

bool ScrSession::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (overlay && (watched == ui->lvConvos || watched == ui->lvConvos->viewport()))
        followConvoViewport();

    switch (type) {
    case QEvent::MouseButtonPress:
        lastActivityTime = steadySeconds();
        break;
    case QEvent::KeyPress:
        lastActivityTime = steadySeconds();
        // A key pressed in another widget (a dialog's field, a box) comes
        // between the compose box's press and any later release there.
        if (watched != ui->message && watched->isWidgetType())
            sendArmed = false;
        break;
    case QEvent::KeyRelease: {
        // Wherever it goes: a held key's repeats come as a release and a
        // press of the same time, which the window system does not always
        // mark as repeats.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            returnReleaseTime = key->timestamp();
        break;
    }
    case QEvent::FocusOut:
        // The box lost the keys (another widget, a dialog or box opened):
        // the release that comes back is not of the press it saw.
        if (watched == ui->message)
            sendArmed = false;
        break;
    case QEvent::Leave:
        if (watched == ui->msgDestructFrame && sliderUsed) {
            sliderUsed = false;
            sliderReleased = false;
            ui->msgDestructFrame->hide();
            ui->msgDestructSlider->clearFocus();
            return returnKeys(watched, event);
        }
        if (watched == ui->attachmentButton)
            return QObject::eventFilter(watched, event);
        return returnKeys(watched, event);
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        trackWindowGeometry(watched, event);
        break;
    default:
        break;
    }

    if (messageMenuOpen && (watched == ui->lvMessages || watched == ui->lvMessages->viewport())
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::KeyPress)) {
        event->accept();
        return true;
    }

    if (watched == ui->attachmentButton) {
        if (type == QEvent::DragEnter) {
            static_cast<QDragEnterEvent *>(event)->acceptProposedAction();
            ui->attachmentButton->setText(QString());
        } else if (type == QEvent::Drop) {
            dropOnAttachmentButton(static_cast<QDropEvent *>(event));
        }
        return QObject::eventFilter(watched, event);
    }
    return returnKeys(watched, event);
}

bool ScrSession::returnKeys(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (isReturn && watched == ui->convoPage && type == QEvent::KeyPress) {
        sendArmed = false;
        event->accept();
        return true;
    }
    if (ui->recordButton->isVisible()) {
        // The voice panel sends its clip on a Return release, unless it is
        // still recording.
        if (isReturn && type == QEvent::KeyRelease && voiceReturnReleased()) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched == ui->message)
        return composeKey(key);
    return QObject::eventFilter(watched, event);
}

bool ScrSession::composeKey(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    if (event->type() == QEvent::KeyPress) {
        // A held Return repeats its press: it neither arms a send nor breaks
        // the line, and keeps the state of the press that went down.
        const bool repeated =
            event->isAutoRepeat() || (event->timestamp() != 0 && event->timestamp() == returnReleaseTime);
        if (isReturn && plain && repeated) {
            event->accept();
            return true;
        }
        sendArmed = false;
        if (!isReturn)
            return false;
        if (enterSuppressed) {
            event->accept();
            return true;
        }
        sendArmed = true;
        if (event->modifiers() & Qt::ControlModifier) {
            event->setModifiers(event->modifiers() & ~Qt::ControlModifier);
            sendArmed = false;
            ctrlHeld = true;
        } else {
            ctrlHeld = false;
        }
        if (event->modifiers() & Qt::ShiftModifier) {
            sendArmed = false;
            shiftHeld = true;
            return false;
        }
        shiftHeld = false;
        return sendArmed;
    }

    if (!isReturn) {
        ctrlHeld = false;
        shiftHeld = false;
        return false;
    }
    if (event->isAutoRepeat() && sendArmed) {
        // The key is still down: the release that sends comes when it is let go.
        event->accept();
        return true;
    }
    // The release ends the press that armed: a later release sends only
    // after a press of its own, whatever this one did.
    const bool armed = sendArmed;
    sendArmed = false;
    int emptySlots = 0;
    for (AttachmentWidget *slot : attachments)
        emptySlots += slot->isEmptySlot() ? 1 : 0;
    bool sendable = false;
    if (armed)
        sendable = !ui->message->toPlainText().trimmed().isEmpty() || emptySlots <= 2;
    if (sendable && !ctrlHeld && !shiftHeld) {
        event->accept();
        if (PeltoMessageLength::fits(ui->message->toPlainText())) {
            ui->message->setMaximumHeight(44);
            main->messageStart();
            enableComposeTools();
            ctrlHeld = false;
            shiftHeld = false;
        } else {
            showError(tr("Message too long"));
        }
        return true;
    }
    ctrlHeld = false;
    shiftHeld = false;
    return false;
}
