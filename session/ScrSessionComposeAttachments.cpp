// Built with compose and send.
// The three attachment slots (file chooser, drops, pictures) with the size
// they may share, the destruct time of the next message, and the reset of
// the compose area after a send.

#include "session/ScrSession.h"

#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/PeltoMessageHost.h"
#include "peltowidgets/peltoMessageBox.h"
#include "forms/ui_ScrSession.h"

#include <QBuffer>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStyle>

// Shared by all instances of the screen. It is true from the moment the file chooser is being
// prepared until the chosen files have been dealt with.
bool ScrSession::enterSuppressed = false;

namespace {

// Finds the size by really encoding the picture in memory, so a large image costs time on each
// call.
int jpegSize(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PeltoUtil::writeJpeg(image, &buffer);
    return bytes.size();
}

// The second test keeps out disk images: application/x-apple-diskimage contains "image" but is not
// a picture.
bool isPictureType(const QString &mimeName)
{
    return mimeName.contains(QLatin1String("image")) && !mimeName.contains(QLatin1String("diskimage"));
}

} // namespace

QImage ScrSession::fileIconImage(const QFileInfo &file) const
{
    const QSize size = attachments[0]->size();
    QPixmap icon = QFileIconProvider().icon(file).pixmap(size, QIcon::Normal, QIcon::Off);
    if (icon.isNull()) // a desktop without an icon theme
        icon = style()->standardIcon(QStyle::SP_FileIcon).pixmap(size);
    return icon.toImage();
}

// Gives the size the slot will have when sent. For a picture the slot holds raw pixels: 1000 by
// 1000 at four bytes each is 4,000,000 bytes, far more than its JPEG usually needs. So the JPEG is
// measured instead.
int ScrSession::attachmentSendSize(int slot) const
{
    if (slot < 0 || slot > 2 || attachments[slot]->isEmptySlot())
        return 0;
    if (attachments[slot]->kind() == AttachmentWidget::ImageContent)
        return jpegSize(attachmentImages[slot]);
    return attachments[slot]->data().size();
}

int ScrSession::attachmentsSendSize() const
{
    return attachmentSendSize(0) + attachmentSendSize(1) + attachmentSendSize(2);
}

// The same measure for a file not yet in a slot: pictures count as JPEG, other files by their size
// on disk, and a missing file as 0.
int ScrSession::fileSendSize(const QFileInfo &file) const
{
    if (!file.exists())
        return 0;
    if (isPictureType(QMimeDatabase().mimeTypeForFile(file.absoluteFilePath()).name()))
        return jpegSize(QImage(file.absoluteFilePath()));
    // Clamped before the cast, so a 3 GB file counts as INT_MAX and does not turn into a negative
    // size that would pass the limit.
    return int(qMin<qint64>(file.size(), INT_MAX));
}

// Ask this before the file goes into a slot, or it is counted twice. The sum is made in 64 bits
// because the file part may already be INT_MAX. A total equal to the limit is refused.
bool ScrSession::fitsSendLimit(const QFileInfo &file) const
{
    return qint64(attachmentsSendSize()) + qint64(fileSendSize(file)) < AttachmentSizeLimit;
}

// Returns the lowest free index, or -1 if the three slots are taken.
int ScrSession::firstEmptySlot() const
{
    for (int slot = 0; slot < 3; ++slot) {
        if (attachments[slot]->isEmptySlot())
            return slot;
    }
    return -1;
}

// Puts a picture into the first free slot. False means only that no slot was free; unusable data
// is reported here and returns true. The send limit is not checked here.
bool ScrSession::addImageAttachment(const QImage &picked)
{
    // Shown as it will be sent: a JPEG has no transparent parts.
    const QImage image = PeltoUtil::onWhite(picked);
    const int slot = firstEmptySlot();
    if (slot < 0)
        return false;
    AttachmentWidget *widget = attachments[slot];
    widget->setIcon(QPixmap::fromImage(image.scaled(88, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    widget->setThumbnail(image);
    widget->setFileName(QString());
    widget->setFilePath(QString());
    // The byte array makes its own copy of the pixels, so it does not depend on how long the image
    // lives.
    const QByteArray pixels(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
    if (!widget->setData(pixels)) {
        showInvalidAttachment(tr("Attachment is empty or invalid."));
        return true;
    }
    widget->setKind(AttachmentWidget::ImageContent);
    widget->setEmpty(false);
    widget->show();
    // Kept at full size, as attachmentSendSize encodes this image and attachmentImage hands it
    // out. The icon above is only an 88 by 44 preview.
    attachmentImages[slot] = image;
    checkAvailable();
    return true;
}

// The file counterpart of addImageAttachment with the same meaning of the result: false only for
// no free slot, true once the file is attached or its problem has been shown.
bool ScrSession::attachFile(const QString &path)
{
    const QFileInfo file(path);
    const QImage icon = fileIconImage(file);
    const int slot = firstEmptySlot();
    if (slot < 0)
        return false;
    if (!fitsSendLimit(file)) {
        showAttachmentTooLarge();
        return true;
    }
    AttachmentWidget *widget = attachments[slot];
    widget->setKind(AttachmentWidget::FileContent);
    widget->setIcon(QPixmap::fromImage(icon));
    widget->setFileName(file.fileName());
    widget->setFilePath(file.absoluteFilePath());
    QString errorText;
    if (widget->loadFile(errorText)) {
        widget->setEmpty(false);
        widget->show();
        checkAvailable();
    } else {
        // Undoes the kind, icon and names set above, as the slot was not marked as filled and will
        // be offered to the next file.
        widget->clear();
        showInvalidAttachment(errorText);
    }
    return true;
}

void ScrSession::dropOnAttachmentButton(QDropEvent *event)
{
    ui->attachmentButton->setText(QString());
    const QList<QUrl> urls = event->mimeData()->urls();
    // A drop of more than three files attaches none of them, not the first three.
    if (urls.size() <= 3) {
        for (const QUrl &url : urls) {
            const QString path = url.path(QUrl::FullyDecoded);
            const QFileInfo file(path);
            const QString type = QMimeDatabase().mimeTypeForFile(path).name();
            if (type.contains(QLatin1String("image"))) {
                if (!addImageAttachment(QImage(path)))
                    showAttachmentLimit();
            } else if (type.contains(QLatin1String("video"))) {
                if (!attachFile(file.absoluteFilePath()))
                    showAttachmentLimit();
            }
        }
    }
    event->acceptProposedAction();
}

// Lets the user choose files and attaches up to three of them. Enter stays suppressed until the
// boxes that attachChosenFiles may show are closed too.
void ScrSession::onAttachmentButtonClicked()
{
    enterSuppressed = true;
    main->destroyAudioPlayer();
    const bool video = (main->featureFlags() & PeltoMessageHost::VideoFeature) != 0;
    const QString filter = video ? tr("Valid File Types (*.png *.jpg *.jpeg *.bmp *.gif *.mp4 *.pdf)")
                                 : tr("Valid File Types (*.png *.jpg *.jpeg *.bmp *.gif *.pdf)");
    auto *dialog = new QFileDialog(this, tr("Select File"), QDir::homePath(), filter);
    // Files and folders, so the files matching the name filter can be chosen.
    dialog->setFilter(QDir::CaseSensitive | QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    dialog->setModal(true);
    dialog->setStyleSheet(QStringLiteral(
        "QLineEdit{padding: 0px;} QPushButton {  border-style: solid; color: black; border-color: black; "
        "border-width: 1px;} QPushButton[enabled=\"false\"] { color: 0x222222; } "));
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // exec runs its own event loop, so other events are handled while the dialog is open. The flag
    // covers just that time.
    logoutBlocked = true;
    const bool accepted = dialog->exec() == QDialog::Accepted;
    logoutBlocked = false;
    // The selection is read before the dialog is deleted, and a cancelled dialog gives an empty
    // list.
    const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList();
    delete dialog;
    attachChosenFiles(chosen.mid(0, 3), video);
    ui->message->setFocus(Qt::OtherFocusReason);
    ui->message->moveCursor(QTextCursor::Start);
    enterSuppressed = false;
}

// Stops at the first file that has no free slot, is too large or cannot be read as a picture.
// Files attached before it stay.
void ScrSession::attachChosenFiles(const QStringList &paths, bool video)
{
    for (const QString &path : paths) {
        const QFileInfo file(path);
        if (firstEmptySlot() < 0) {
            showAttachmentLimit();
            return;
        }
        // Checked anew for each file, because those attached earlier in the loop count as well.
        // With a limit of 5 and two files of 3, the first is taken and the second refused, as 3 +
        // 3 is not below 5.
        if (!fitsSendLimit(file)) {
            showAttachmentTooLarge();
            return;
        }
        const QString type = QMimeDatabase().mimeTypeForFile(file).name();
        // Pictures are decoded and go in as images, videos need the feature flag, and PDFs go in
        // as files. Other types are passed over without a message.
        if (isPictureType(type)) {
            const QImage image(path);
            if (image.isNull()) {
                showInvalidFileType();
                return;
            }
            if (!addImageAttachment(image))
                return;
        } else if ((type.contains(QLatin1String("video")) && video) || type.contains(QLatin1String("pdf"))) {
            if (!attachFile(file.absoluteFilePath()))
                return;
        }
    }
}

void ScrSession::onDropFile() {}

void ScrSession::onRemoveAttachment()
{
    checkAvailable();
}

// Returns -1 without a session context or with a status other than 1, so callers may get -1 even
// after asking for the default.
int ScrSession::accountDefaultDestructTime() const
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context || context->status != 1)
        return -1;
    return context->defaultTtl();
}

// Brings the capture buttons and the placeholder in line with the slots. Call it after a slot or
// the destruct time has changed.
void ScrSession::checkAvailable()
{
    int empty = 0;
    for (AttachmentWidget *slot : attachments)
        empty += slot->isEmptySlot() ? 1 : 0;
    ui->snapshotButton->setEnabled(empty != 0);
    ui->videoRecordButton->setEnabled(empty != 0);
    // True as soon as one slot is in use: the message can then go out without text, and the
    // placeholder says that ENTER sends it.
    const bool hint = empty == 0 || empty < 3;
    int seconds = composeDestructTime;
    // In composeDestructTime, -1 means that the message follows the account's default.
    if (seconds == -1)
        seconds = accountDefaultDestructTime();
    ui->message->setPlaceholderText(destructPlaceholderText(seconds, hint));
}

void ScrSession::onMsgSlider()
{
    ui->msgDestructFrame->setVisible(!ui->msgDestructFrame->isVisible());
}

// Takes a slider position, not seconds. The resulting time is shown at once and, unless it is just
// the default again, stored for this message and saved with the current conversation.
void ScrSession::onMsgDestructValueChanged(int value)
{
    const int seconds = PeltoUtil::destructTimerSeconds(value);
    // The account's own default, not the settings page's slider: that one
    // is set only once the page has been shown.
    const bool followsDefault = composeDestructTime == -1 && seconds == accountDefaultDestructTime();
    ui->message->setPlaceholderText(destructPlaceholderText(seconds, false));
    setDestructTag(seconds);
    // Skipped if the slider only lands on the default that is already followed. Storing the number
    // would pin the conversation to it, and a later change of the default would pass it by.
    if (!followsDefault) {
        composeDestructTime = seconds;
        if (PeltoCore::PeltoConvo *convo = currentConvo()) {
            convo->destructTime = seconds;
            convo->modified = true;
            convo->save();
        }
    }
    checkAvailable();
    sliderUsed = true;
    sliderReleased = false;
}

void ScrSession::onMsgDestructSliderReleased()
{
    onMsgDestructValueChanged(ui->msgDestructSlider->value());
    // Has to come after the call above, which sets this flag to false.
    sliderReleased = true;
}

void ScrSession::setDestructSliderSeconds(int seconds)
{
    // Signals are blocked so that moving the slider from code is not reported as a choice by the
    // user. The earlier blocking state is put back, not simply switched off.
    const bool blocked = ui->msgDestructSlider->blockSignals(true);
    ui->msgDestructSlider->setValue(PeltoUtil::destructTimerIndex(quint32(seconds)));
    ui->msgDestructSlider->blockSignals(blocked);
}

// Sets the time without saving it to a conversation. For -1 the slider and label show the account
// default, while composeDestructTime keeps -1 and goes on following it.
void ScrSession::setComposeDestructTime(int seconds)
{
    composeDestructTime = seconds;
    const int tag = seconds == -1 ? accountDefaultDestructTime() : seconds;
    setDestructSliderSeconds(tag);
    setDestructTag(tag);
    checkAvailable();
    sliderUsed = false;
}

// Stores a new account default, provided the session has status 1. The compose area changes with
// it only while it follows the default; a time chosen for the conversation stays.
void ScrSession::onDestruct(ulong timer)
{
    if (PeltoSessionContext *context = PeltoSessionContext::current()) {
        if (context->status == 1)
            context->setDefaultTtl(qint32(timer));
    }
    if (composeDestructTime == -1) {
        setDestructSliderSeconds(int(timer));
        setDestructTag(long(timer));
        ui->message->setPlaceholderText(destructPlaceholderText(int(timer), false));
    }
    checkAvailable();
    main->setDestruct();
}

// Returns the compose area to its empty state: text, counter, height, attachments and key flags.
// The destruct time is kept for the next message.
void ScrSession::resetComposer()
{
    int seconds = composeDestructTime;
    if (seconds == -1)
        seconds = PeltoSessionContext::current() ? accountDefaultDestructTime() : defaultDestructTime();
    // No ENTER hint, because resetCaptureArea empties the slots right after this.
    ui->message->setPlaceholderText(destructPlaceholderText(seconds, false));
    resetCaptureArea();
    ui->tach->hide();
    ui->message->clear();
    ui->message->setPlainText(QString());
    ui->msgInfo->setEnabled(true);
    ui->message->setEnabled(true);
    ui->msgControls->setEnabled(true);
    ui->message->setMaximumHeight(44);
    ui->snapshotButton->setEnabled(true);
    ui->videoRecordButton->setEnabled(true);
    composeCharacterCount = 0;
    ctrlHeld = false;
    shiftHeld = false;
    sendArmed = false;
    emit scroll();
}

// Ends a running capture and empties the slots. Leaving the camera view also comes through here,
// so whatever was attached is dropped then too.
void ScrSession::resetCaptureArea()
{
    if (ui->audioFrame->isVisible())
        cancelRecord();
    main->stopCamera();
    videoTimer.stop();
    ui->videoStatus->setText(QString());
    ui->videoStatus1->setText(QString());
    ui->videoRecordButton->setIcon(QIcon(QStringLiteral(":/images/record_new")));
    if (popup) {
        delete popup;
        popup = nullptr;
        popupExpiry = 0;
    }
    for (AttachmentWidget *slot : attachments) {
        // Only the mark, name and kind are reset. Stored pictures remain, but attachmentImage and
        // attachmentSendSize ignore a slot marked empty.
        slot->setEmpty(true);
        slot->setFileName(QString());
        slot->setKind(AttachmentWidget::Removed);
        slot->hide();
    }
    recordBuffer.clear();
    playbackBuffer.clear();
    ui->snapshotButton->setEnabled(true);
    ui->videoRecordButton->setEnabled(true);
    ui->cameraFrame->hide();
    ui->cancel1->hide();
    ui->spacer1->hide();
    ui->msgControls->show();
    ui->msgControls->setEnabled(true);
    ui->lvMessages->show();
    ui->msgInfo->setEnabled(true);
    ui->message->setEnabled(true);
    // Undoes disableCaptureButtons, which onCamera called on opening the camera view.
    enableComposeTools();
}

void ScrSession::showAttachmentLimit()
{
    showComposeBox(QString(),
                          tr("You can have only 3 attachments at this time. You have to delete some of the existing "
                             "attachments to add a new one."));
}

int ScrSession::showAttachmentTooLarge()
{
    // The 5 is written into the message, so it has to be kept in step with AttachmentSizeLimit.
    // QLocale formats it in the system's way.
    return showComposeBox(QString(), tr("The size of the attachment(s) is too large to send. Please limit the size to "
                                        "%1 %2.")
                                         .arg(QLocale::system().toString(5), QStringLiteral("MB")));
}

int ScrSession::showInvalidAttachment(QString text)
{
    return showComposeBox(tr("Invalid Attachment"), text);
}

int ScrSession::showInvalidFileType()
{
    return showComposeBox(tr("Error"), tr("Invalid or non-existent file type."));
}

// Shared by the attachment messages above. It waits for the user and returns the role of the
// button pressed, which is 1 for the only button. An empty title leaves the box's own title alone.
int ScrSession::showComposeBox(const QString &title, const QString &text)
{
    auto *box = new peltoMessageBox(this, 0, 420);
    if (!title.isEmpty())
        box->setTitle(title);
    box->textLabel.setWordWrap(true);
    box->setText(text, Qt::AutoText);
    box->addButton(tr("&Ok"), 1);
    return box->exec();
}
