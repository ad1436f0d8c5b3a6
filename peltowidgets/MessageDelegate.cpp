/*
 * Runs the message list: it turns messages into rows, takes destroyed ones out and answers the
 * mouse. createRow notes each object's message ID in rowKeys, so that replacementOf can find a
 * successor without touching the old object. removeRow starts a row's explosion, and
 * removeExplodedRow later takes the row out and deletes it. eventFilter leads presses to
 * handlePress and openAttachmentAt, and releases to handleRelease. imageRow, videoRow, pdfRow and
 * playingRow remember whose content is open or playing, so that destroying that row ends it too.
 */
#include "peltowidgets/MessageDelegate.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoGuiGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoUtil.h"
#include "db/PeltoInbox.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "media/DocumentViewer.h"
#include "media/ImageViewer.h"
#include "media/MediaMaker.h"
#include "media/MediaModule.h"
#include "media/VideoPlayer.h"
#include "peltowidgets/ListConnector.h"
#include "peltowidgets/MenuDelegate.h"
#include "peltowidgets/MessageMember.h"
#include "peltowidgets/PeltoMessageHost.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHelpEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QToolTip>
#include <QUrl>

// The delegate constructed last; null once that one is destroyed.
MessageDelegate *theMessageDelegate = nullptr;

std::function<QWidget *(const QString &, QWidget *)> MessageDelegate::openDocumentViewer =
    [](const QString &path, QWidget *mainWindow) -> QWidget * {
    // Over the screen shown now, as the picture viewer; the main window
    // itself stays hidden.
    return DocumentViewer::open(path, mainWindow, true, PeltoMessageHost::host()->currentScreen());
};

namespace {

const Qt::WindowFlags viewerFlags =
    Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::CustomizeWindowHint;

// Scales in device pixels: side 16 at a ratio of 2 gives an image of up to 32 x 32 pixels, and
// setting the ratio again makes it draw as 16.
QImage scaledIcon(const QString &path, int side)
{
    QImage image = MenuDelegate::loadRowImage(path);
    if (image.isNull())
        return image;
    const qreal ratio = image.devicePixelRatio();
    image = image.scaled(QSize(side, side) * ratio, Qt::KeepAspectRatio, Qt::FastTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

MessageDelegate::MessageDelegate(QListWidget *list, QObject *plugin)
    : ListDelegate(list), plugin(plugin)
{
    theMessageDelegate = this;
    loadSharedImages();
    // Rows stay in the order createRow appends them. The list is used at once, so it must not be
    // null.
    list->setSortingEnabled(false);
    list->setWordWrap(true);
    list->viewport()->installEventFilter(this);
    list->viewport()->setMouseTracking(true);
}

MessageDelegate::~MessageDelegate()
{
    // A newer delegate may have taken the pointer over already; then it has to stay.
    if (theMessageDelegate == this)
        theMessageDelegate = nullptr;
}

void MessageDelegate::loadSharedImages()
{
    // The array index equals the number in the file name, so this loop leaves the entries below 3
    // alone.
    for (int frame = 3; frame <= 16; ++frame)
        messageExplosionFrames[frame] = MenuDelegate::loadRowImage(QString::asprintf(":/animate/box_explosion_%05d", frame));
    // The layer number runs against the frame number: frame 0 is Layer-60 and frame 59 is Layer-1.
    for (int j = 0; j < 60; ++j)
        messageAudioAnimationFrames[j] =
            MenuDelegate::loadRowImage(QString::asprintf(":/animate/audio_anim3_slow_%04d_Layer-%d.png", j, 60 - j));
    messageListImages[WarningImage] = scaledIcon(QStringLiteral(":/images/pelto_warning"), 16);
    messageListImages[VoiceImage] = MenuDelegate::loadRowImage(QStringLiteral(":/images/pelto_audio"));
    messageListImages[LockImage] = MenuDelegate::loadRowImage(QStringLiteral(":/images/pelto_locked"));
    messageListImages[PictureIcon] = MenuDelegate::loadRowImage(QStringLiteral(":/images/attached_picture"));
    messageListImages[VideoIcon] = MenuDelegate::loadRowImage(QStringLiteral(":/images/attached_video"));
    messageListExtraImages[DeclineImage] = MenuDelegate::loadRowImage(QStringLiteral(":/hidpi/verify_cancel.png"));
    messageListExtraImages[AcceptImage] = MenuDelegate::loadRowImage(QStringLiteral(":/hidpi/verify_accept.png"));
    messageListImages[GenericIcon] = scaledIcon(QStringLiteral(":/images/attached_generic"), 28);
}

// Decides whether an object gets a row. Anything but a message is refused, and an outgoing message
// is refused only when it is an expired PeltoOutbox.
bool MessageDelegate::acceptItem(PeltoDBObject *object)
{
    auto *message = dynamic_cast<PeltoCore::PeltoMessage *>(object);
    if (!message)
        return false;
    if (message->isIncoming()) {
        switch (message->openState()) {
        case 0:
        case 1:
            return true;
        case 2:
            // In this state the message must have more than 2 seconds left: 3 is accepted, 2 is
            // not.
            return message->secondsLeft() > 2;
        default:
            return false;
        }
    }
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
    return !(outbox && outbox->isExpired());
}

ListMember *MessageDelegate::createRow(PeltoDBObject *object, bool attached)
{
    // This cast is unchecked, so the object must be a PeltoMessage, as acceptItem requires.
    auto *message = static_cast<PeltoCore::PeltoMessage *>(object);
    // Keys are kept only for objects with a row; a detached list dropped its
    // rows without telling, so the first row of a list starts afresh.
    if (rowMap.isEmpty())
        rowKeys.clear();
    auto *row = new MessageMember(message, attached);
    list->addItem(row);
    // The ID has to be noted now, while the object can still be read; replacementOf knows only the
    // pointer.
    rowKeys.insert(object, message->msgId());
    PeltoMessageHost *host = PeltoMessageHost::host();
    // Messages that come in with a list being attached stay silent; only later arrivals make a
    // sound.
    if (!attaching && !attached && host)
        host->playIncomingSound(message);
    return row;
}

// Ends whatever the row has open or playing, then starts its explosion. The row itself stays in
// the list until removeExplodedRow.
void MessageDelegate::removeRow(ListMember *listRow)
{
    auto *row = dynamic_cast<MessageMember *>(listRow);
    if (!row) {
        ListDelegate::removeRow(listRow);
        return;
    }
    PeltoMessageHost *host = PeltoMessageHost::host();
    if (host)
        host->playDestructSound();
    // The row pointers are cleared here because the row is going to be deleted; a pointer left
    // behind would dangle.
    if (row == imageRow) {
        if (imageViewer)
            imageViewer->close();
        imageRow = nullptr;
    } else if (row == videoRow) {
        if (videoPlayer) {
            videoPlayer->stop();
            videoPlayer->close();
            videoPlayer->disconnect();
        }
        videoRow = nullptr;
    } else if (row == playingRow) {
        if (host)
            host->destroyAudioPlayer();
        playingRow = nullptr;
    }
    // The decrypted document of a destroyed message must not stay on screen.
    if (row == pdfRow) {
        if (pdfViewer)
            pdfViewer->close();
        pdfRow = nullptr;
    }
    row->startExplosion();
}

// Finds the object that took the place of `gone` in the bound list under the same message ID. If
// rowKeys maps A to "k" and the list now holds B under "k", the entry moves to B and B is
// returned. Null means there is no successor.
PeltoDBObject *MessageDelegate::replacementOf(PeltoDBObject *gone)
{
    // `gone` is never read: whoever took it out may have deleted it.
    const auto found = rowKeys.constFind(gone);
    if (found == rowKeys.constEnd())
        return nullptr;
    const QString key = found.value();
    // Dropped before the other checks, so a second call with the same pointer finds nothing unless
    // a new row has registered it.
    rowKeys.remove(gone);
    if (!boundList)
        return nullptr;
    // The semaphore guards items against other users of the list; it is held for the lookup only.
    boundList->semaphore.acquire();
    PeltoDBObject *held = boundList->items.value(key, nullptr);
    boundList->semaphore.release();
    if (!held || held == gone)
        return nullptr;
    rowKeys.insert(held, key);
    return held;
}

// Looks for the pointer in the bound list without reading the object, so it can be asked about one
// that may already be deleted.
bool MessageDelegate::isReadable(PeltoDBObject *object)
{
    return object && boundList && boundList->holds(object);
}

void MessageDelegate::removeExplodedRow(MessageMember *row)
{
    row->object = nullptr;
    const int index = list->row(row);
    // Worked out before takeItem, which shortens the list and moves the next row to this index.
    const bool middle = index > 0 && index < list->count() - 1;
    // Out of the list first, so that the next row measures its separator
    // against its new neighbour.
    if (index >= 0)
        list->takeItem(index);
    // A removed row with a date heading leaves its successor with a new neighbour, so that row's
    // cachedWidth is reset to force a fresh layout.
    if (!row->dateText.isEmpty() && middle) {
        if (auto *next = dynamic_cast<MenuOption *>(list->item(index)))
            next->cachedWidth = 0;
        list->viewport()->update();
    }
    // takeItem ends the list's ownership, so the row must be deleted here. deleteLater waits for
    // the event loop, so code still running in the row can finish first.
    row->deleteLater();
}

// Closes and deletes the picture viewer or else the video player, and returns whether there was
// one. An open document is not touched; removeRow closes that.
bool MessageDelegate::closeAttachmentViewer()
{
    if (imageViewer) {
        if (imageRow)
            imageViewer->close();
        delete imageViewer.data();
        imageRow = nullptr;
        return true;
    }
    if (videoPlayer) {
        if (videoRow) {
            videoPlayer->stop();
            videoPlayer->close();
            // Cuts the player's signals before it is deleted, so nothing connected to them runs
            // during the teardown.
            videoPlayer->disconnect();
        }
        delete videoPlayer.data();
        videoRow = nullptr;
        return true;
    }
    return false;
}

MessageMember *MessageDelegate::rowAt(const QPoint &position) const
{
    auto *row = dynamic_cast<MessageMember *>(list->itemAt(position));
    // A row that no longer has a message counts as no row, so callers may use message() on the
    // result.
    return row && row->message() ? row : nullptr;
}

bool MessageDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Only these input events are handled here; the rest go straight to the base class.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseTrackingChange:
    case QEvent::Wheel:
    case QEvent::ToolTip:
        break;
    default:
        return ListDelegate::eventFilter(watched, event);
    }
    // Without the main window the list takes no input.
    if (!PeltoMessageHost::host()) {
        event->accept();
        return true;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (handlePress(static_cast<QMouseEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
    // A double click is treated as a release, so it closes a viewer but opens nothing.
    case QEvent::MouseButtonDblClick:
        if (handleRelease(static_cast<QMouseEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseTrackingChange:
        closeAttachmentViewer();
        break;
    // Moves end here, so the list never sees a drag over its rows.
    case QEvent::MouseMove:
        event->accept();
        return true;
    case QEvent::ToolTip:
        showAttachmentHint(static_cast<QHelpEvent *>(event));
        break;
    default:
        break;
    }
    return ListDelegate::eventFilter(watched, event);
}

// Returns true when the list must not see the press. The areas are tested in a fixed order: error
// mark, avatar, bubble, and within the bubble attachments, key buttons and links.
bool MessageDelegate::handlePress(QMouseEvent *event)
{
    // Any press, with whichever button, first closes the viewer that is open.
    closeAttachmentViewer();
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint position = event->localPos().toPoint();
    MessageMember *row = rowAt(position);
    lastPosition = position;
    if (!row)
        return false;
    PeltoCore::PeltoMessage *message = row->message();
    // The rectangles of a message row are in viewport coordinates, so the position is compared
    // without an offset.
    if (row->errorRect.contains(position)) {
        if (connector)
            emit connector->showErrors(message);
        return false;
    }
    if (row->isIncoming && row->avatarRect.contains(position)) {
        auto *inbox = dynamic_cast<PeltoCore::PeltoInbox *>(message);
        if (inbox && inbox->sender())
            PeltoMessageHost::host()->showUser(inbox->sender());
        return false;
    }
    // A press beside the bubble but still on the row is swallowed, so the list does not act on it.
    if (!row->bubbleRect.contains(position))
        return true;
    const int opened = openAttachmentAt(row, position);
    // A negative result means no attachment was hit, and the key buttons and links get their turn.
    if (opened >= 0)
        return opened == 1;
    handleKeyButtons(row, position);
    if (row->textRect.contains(position)) {
        const QString link = row->linkAt(position.x(), position.y());
        if (!link.isEmpty())
            QDesktopServices::openUrl(QUrl(link));
    }
    return false;
}

// Returns -1 if there is no usable attachment at the position, 1 if its kind has a viewer, and 0
// for other kinds. 1 does not promise that a viewer appeared, since the open methods may give up
// early.
int MessageDelegate::openAttachmentAt(MessageMember *row, const QPoint &position)
{
    for (int slot = 0; slot < 3; ++slot) {
        if (!row->attachmentRects[slot].contains(position))
            continue;
        PeltoCore::PeltoMessage *message = row->message();
        if (!message)
            return -1;
        // Attachments are decoded at the first press and kept in the row for later ones.
        if (row->decodedAttachments.size() < row->attachmentCount)
            row->decodedAttachments = message->attachments();
        if (slot >= row->decodedAttachments.size())
            return -1;
        const QByteArray bytes = row->decodedAttachments.at(slot).bytes;
        closeAttachmentViewer();
        switch (row->attachmentKinds[slot]) {
        case 4:
            openVideo(row, bytes);
            return 1;
        case 5:
            openDocument(row, bytes);
            return 1;
        case 2:
            openPicture(row, bytes);
            return 1;
        default:
            return 0;
        }
    }
    return -1;
}

void MessageDelegate::openVideo(MessageMember *row, const QByteArray &bytes)
{
    PeltoMessageHost *host = PeltoMessageHost::host();
    // Audio stops even if the video cannot be shown after all.
    host->destroyAudioPlayer();
    if (!PeltoMessageHost::hasFeature(PeltoMessageHost::VideoFeature))
        return;
    MediaMaker *maker = MediaModule::maker();
    if (!maker)
        return;
    videoPlayer = maker->videoPlayer(host->currentScreen());
    // Lets removeRow stop the video when its message is destroyed.
    videoRow = row;
    videoPlayer->setMedia(bytes);
    videoPlayer->play();
    videoPlayer->show();
}

void MessageDelegate::openDocument(MessageMember *row, const QByteArray &bytes)
{
    pdfRow = row;
    const QString path = dataFilePath(DocumentViewer::receivedDocumentName);
    if (path.isEmpty())
        return;
    // The decrypted document is readable by this user only.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Permissions are narrowed while the file is still empty, before the first byte is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // After a short write the partial document is removed instead of being shown.
    if (!written) {
        removeDataFile(DocumentViewer::receivedDocumentName);
        return;
    }
    pdfViewer = openDocumentViewer(path, PeltoMessageHost::host()->mainWindow());
}

void MessageDelegate::openPicture(MessageMember *row, const QByteArray &bytes)
{
    imageViewer = new ImageViewer(PeltoMessageHost::host()->currentScreen());
    imageRow = row;
    // Set before show(), since changing the flags of a visible widget hides it.
    imageViewer->setWindowFlags(viewerFlags);
    imageViewer->setImage(QImage::fromData(bytes));
    imageViewer->show();
}

void MessageDelegate::handleKeyButtons(MessageMember *row, const QPoint &position)
{
    if (!PeltoMessageHost::hasFeature(PeltoMessageHost::KeyVerificationFeature))
        return;
    if (!row->keyResponseRow && !row->keyRequestRow)
        return;
    PeltoMessageHost *host = PeltoMessageHost::host();
    if (row->acceptRect.contains(position)) {
        // For a row flagged as both, the response takes precedence. Declining deletes the message
        // in either case.
        if (row->keyResponseRow)
            host->acceptKeyVerification(row->message());
        else
            host->answerKeyVerification(row->message());
    } else if (row->declineRect.contains(position)) {
        host->deleteMessage(row->message());
    }
}

// A viewer opened by a press is closed by the release that follows, so content shows while the
// button is held.
bool MessageDelegate::handleRelease(QMouseEvent *event)
{
    const bool wasOpen = closeAttachmentViewer();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return false;
    const QPoint position = event->localPos().toPoint();
    MessageMember *row = rowAt(position);
    // On a voice row, a release outside the voice area is swallowed, so the list does not take it
    // as a click.
    if (row && row->isVoiceClip && !row->voiceRect.contains(position))
        return true;
    // The left release that closed a viewer belongs to that viewer and must not reach the list as
    // well.
    return wasOpen && event->button() == Qt::LeftButton;
}

void MessageDelegate::showAttachmentHint(QHelpEvent *event)
{
    const QPoint position = event->pos();
    lastPosition = position;
    MessageMember *row = rowAt(position);
    if (!row)
        return;
    for (const QRect &rect : row->attachmentRects) {
        if (rect.contains(position)) {
            // The hint is tied to this attachment's rectangle and goes away when the mouse leaves
            // it, or after 2400 ms.
            QToolTip::showText(event->globalPos(), localizedStrings.attachmentHint, list->viewport(), rect, 2400);
            return;
        }
    }
}

void MessageDelegate::startPlaybackProgress(MessageMember *row, unsigned duration)
{
    playingRow = row;
    playingDuration = duration;
    setPlaybackProgress(0);
}

void MessageDelegate::setPlaybackProgress(unsigned seconds)
{
    // A duration of 0 shows no progress and keeps the division below from failing.
    if (!playingRow || playingDuration == 0)
        return;
    // Counts in sixtieths, one second ahead: for a 10 second clip, second 0 gives 6 and second 9
    // gives 60. Second 10 would give 66 and is capped at 60.
    const unsigned step = ((seconds + 1) * 60) / playingDuration;
    // A playbackStep of -1 means the row is idle, so the animation starts from its first frame.
    if (playingRow->playbackStep == -1)
        playingRow->animationFrame = 0;
    playingRow->playbackStep = int(qMin(step, 60u));
    // Width 0 makes the delegate lay the row out again at the next repaint.
    playingRow->cachedWidth = 0;
    list->viewport()->update();
}

void MessageDelegate::repaintPlayingMessage()
{
    if (!playingRow)
        return;
    playingRow->cachedWidth = 0;
    list->viewport()->update();
}

// Shows the full progress briefly, then returns the row to idle.
void MessageDelegate::finishPlaybackProgress()
{
    if (playingRow) {
        QCoreApplication::processEvents();
        // Handling events can run removeRow, which clears playingRow, so the pointer is tested
        // again after each processEvents call.
        if (playingRow) {
            if (playingRow->playbackStep == -1)
                playingRow->animationFrame = 0;
            playingRow->playbackStep = 60;
            playingRow->cachedWidth = 0;
            list->viewport()->update();
            // Lets the full bar be painted; 500 ms is the upper limit, and the call returns sooner
            // once no events are pending.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
        }
        if (playingRow) {
            playingRow->playbackStep = -1;
            playingRow->cachedWidth = 0;
            list->viewport()->update();
        }
    }
    playingRow = nullptr;
}
