/*
 * Content reaches a slot as a path, as raw bytes or by a drop, and loadFile turns a path into
 * bytes, passing videos on to readVideo for a check and a thumbnail. Pressing the left button
 * picks a preview from the path's MIME type or, without a path, from contentKind; releasing a
 * button destroys the image or video preview. The temporaryFile flag marks a file the slot must
 * delete, and the ways of reading or emptying the slot all go through removeTemporaryFile for
 * that. A drop only records the file, so loadFile has to follow before its bytes are available.
 */
#include "peltowidgets/AttachmentWidget.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "media/DocumentViewer.h"
#include "media/ImageViewer.h"
#include "media/MediaMaker.h"
#include "media/MediaModule.h"
#include "media/VideoDecoder.h"
#include "media/VideoPlayer.h"
#include "peltowidgets/PeltoMessageHost.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A frameless tool window that bypasses the window manager on X11, so the image preview appears as
// a bare popup.
const Qt::WindowFlags viewerFlags =
    Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::CustomizeWindowHint;

// Prefers the screen the host is showing; without a host or a current screen the slot's own window
// is the parent.
QWidget *viewerParent(QWidget *slot)
{
    PeltoMessageHost *host = PeltoMessageHost::host();
    QWidget *screen = host ? host->currentScreen() : nullptr;
    return screen ? screen : slot->window();
}

} // namespace

AttachmentWidget::AttachmentWidget(QWidget *parent)
    : QWidget(parent), iconLabel(new QLabel), nameLabel(new QLabel),
      removeActionObject(new QAction(QIcon(), tr("&Remove"), nullptr))
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes iconLabel a child of this widget. nameLabel and the remove action get no
    // parent, so the destructor deletes those two itself.
    layout->addWidget(iconLabel);
    setLayout(layout);
    setMaximumHeight(48);
    nameLabel->hide();
    setAcceptDrops(true);
    // The widget filters its own events, which is how tooltip requests reach eventFilter.
    installEventFilter(this);
    connect(removeActionObject, &QAction::triggered, this, &AttachmentWidget::onRemoveActionTriggered);
}

AttachmentWidget::~AttachmentWidget()
{
    removeTemporaryFile();
    // Both are QPointers: a preview already destroyed along with its parent screen reads as null
    // here, and deleting null does nothing.
    delete previewViewer.data();
    delete previewPlayer.data();
    delete thumbnail;
    delete nameLabel;
    delete removeActionObject;
}

void AttachmentWidget::setFilePath(const QString &newPath)
{
    path = newPath;
}

void AttachmentWidget::setTempFilePath(const QString &newPath)
{
    path = newPath;
    temporaryFile = true;
}

void AttachmentWidget::setThumbnail(const QImage &image)
{
    delete thumbnail;
    // The slot owns this copy, so the caller's image may go away afterwards.
    thumbnail = new QImage(image);
}

void AttachmentWidget::setIcon(const QPixmap &pixmap)
{
    iconLabel->setPixmap(pixmap);
}

void AttachmentWidget::setFileName(const QString &name)
{
    // The label keeps the shortened text, so the full name can't be read back from it.
    nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, nameLabel->width() - 2));
}

bool AttachmentWidget::setData(const QByteArray &data)
{
    if (data.isEmpty())
        return false;
    fileData = data;
    return true;
}

void AttachmentWidget::setFileSize(int size)
{
    // Ignored while the slot counts as empty: call setEmpty(false) first, then set the size.
    if (!emptySlot)
        fileSize = size;
}

// Deletes the file only if the slot was given it as temporary. Clearing the flag makes repeated
// calls harmless; path keeps its value, though the file is gone.
void AttachmentWidget::removeTemporaryFile()
{
    if (temporaryFile)
        removeDataFile(path);
    temporaryFile = false;
}

// Emptying this way drops the temporary file and the size but leaves path, data and kind alone.
// clear() is the one that resets those.
void AttachmentWidget::setEmpty(bool empty)
{
    if (empty) {
        removeTemporaryFile();
        fileSize = 0;
    }
    emptySlot = empty;
}

void AttachmentWidget::clear()
{
    removeTemporaryFile();
    onRemoveActionTriggered();
}

// Common end of the menu action and clear(). The Removed kind blocks previews until new content
// sets another kind, and the signal goes out last, when the slot is already emptied and hidden.
void AttachmentWidget::onRemoveActionTriggered()
{
    // A recording must not outlive its slot, whichever way it is emptied.
    removeTemporaryFile();
    emptySlot = true;
    delete thumbnail;
    thumbnail = nullptr;
    nameLabel->clear();
    path.clear();
    contentKind = Removed;
    fileData.clear();
    hide();
    emit removeAttachment();
}

bool AttachmentWidget::isMp4Data(const QByteArray &data)
{
    if (data.size() <= 12)
        return false;
    // The first four bytes of an MP4 file are a box length and are skipped; the next eight hold
    // the box type and the brand.
    const QByteArray brand = data.mid(4, 8).toLower();
    return brand == "ftypisom" || brand == "ftypmp42";
}

bool AttachmentWidget::hasPlayableStreams(const QString &file)
{
    MediaMaker *maker = MediaModule::maker();
    // Without a media maker the answer is false, so readVideo turns down a video that needs
    // checking.
    return maker && maker->hasPlayableStreams(file);
}

// An empty path returns false with errorText empty; the other failures fill it in. A caller can
// thus tell "nothing to load" from an error.
bool AttachmentWidget::loadFile(QString &errorText)
{
    errorText.clear();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        removeTemporaryFile();
        errorText = tr("Failed to open the file.");
        return false;
    }
    const qint64 expected = file.size();
    fileData = file.readAll();
    file.close();
    // A short read would send a truncated attachment: report it instead.
    if (fileData.size() != expected) {
        fileData.clear();
        removeTemporaryFile();
        errorText = tr("Failed to open the file.");
        return false;
    }
    // Asked while the file still exists, since the type may be judged from its content; a
    // temporary file is deleted just below.
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    // Remembered because removeTemporaryFile resets the flag. A recording made by the program
    // skips the format check, which would need the file on disk after it has been deleted.
    const bool wasTemporary = temporaryFile;
    removeTemporaryFile();
    if (PeltoMessageHost::hasFeature(PeltoMessageHost::VideoFeature) && mime.contains(QLatin1String("video")))
        return readVideo(!wasTemporary, errorText);
    return true;
}

// Decodes the first frame of fileData for the thumbnail and marks the slot as video. When checked
// is set, the header bytes are compared first, and the streams are examined only if those match.
bool AttachmentWidget::readVideo(bool checked, QString &errorText)
{
    if (checked && !(isMp4Data(fileData) && hasPlayableStreams(path))) {
        errorText = tr("Your current version of Pelto can't open this video attachment. Please attach a valid mp4 "
                       "file format.");
        return false;
    }
    MediaMaker *maker = MediaModule::maker();
    const std::unique_ptr<VideoDecoder> decoder = maker ? maker->videoDecoder() : nullptr;
    // A missing media maker also ends here, as a null decoder, and is reported as an open error.
    if (!decoder || !decoder->openFromMemory(fileData)) {
        errorText = tr("Error loading video (open).");
        return false;
    }
    if (!decoder->seekNextFrame()) {
        errorText = tr("Error loading video (seekNextFrame).");
        return false;
    }
    QImage frame;
    if (!decoder->getFrame(frame)) {
        errorText = tr("Error loading video (decoder).");
        return false;
    }
    // A null frame is not a failure: the icon stays as it was and the slot still becomes a video.
    if (!frame.isNull()) {
        // Stretched to 88 by 44 whatever the video's shape. The conversion gives a format QPainter
        // can draw on, which indexed images are not.
        QImage shown = frame.scaled(88, 44, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage play(QStringLiteral(":/images/play_button_16"));
        QPainter painter(&shown);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Centres the play sign: one of 16 by 16 pixels lands at (36, 14).
        painter.drawImage((88 - play.width()) / 2, (44 - play.height()) / 2, play);
        painter.end();
        iconLabel->setPixmap(QPixmap::fromImage(shown));
    }
    contentKind = VideoContent;
    return true;
}

QWidget *AttachmentWidget::previewWindow() const
{
    if (previewViewer)
        return previewViewer;
    return previewPlayer;
}

// Plays the bytes in fileData, not the file at path, so they must have been loaded before.
void AttachmentWidget::previewVideo()
{
    MediaMaker *maker = MediaModule::maker();
    if (!maker)
        return;
    previewPlayer = maker->videoPlayer(viewerParent(this));
    previewPlayer->setMedia(fileData);
    previewPlayer->play();
    previewPlayer->show();
}

// A given image wins and file is then ignored; with a null image the viewer loads the file itself.
void AttachmentWidget::previewImage(const QImage *image, const QString &file)
{
    previewViewer = new ImageViewer(viewerParent(this));
    // Set before show(), because changing window flags hides a widget that is already visible.
    previewViewer->setWindowFlags(viewerFlags);
    if (image)
        previewViewer->setImage(*image);
    else
        previewViewer->setImageFile(file);
    previewViewer->show();
}

void AttachmentWidget::mousePressEvent(QMouseEvent *event)
{
    const bool video = PeltoMessageHost::hasFeature(PeltoMessageHost::VideoFeature);
    if (event->button() == Qt::LeftButton && contentKind != Removed) {
        // A path takes precedence over contentKind, which counts only for content given as data.
        // Files that are neither video, image nor PDF open nothing.
        if (!path.isEmpty()) {
            const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
            if (video && mime.contains(QLatin1String("video"))) {
                previewVideo();
            } else if (mime.contains(QLatin1String("image"))) {
                previewImage(nullptr, path);
            } else if (mime.contains(QLatin1String("pdf"))) {
                PeltoMessageHost *host = PeltoMessageHost::host();
                QWidget *main = host ? host->mainWindow() : window();
                // This viewer isn't kept in a member, so mouseReleaseEvent doesn't close it as it
                // does the other two.
                DocumentViewer::open(path, main, false, viewerParent(this));
            }
        } else if (contentKind == VideoContent && video) {
            previewVideo();
        } else if (contentKind == ImageContent && thumbnail) {
            previewImage(thumbnail, QString());
        }
    }
    QWidget::mousePressEvent(event);
}

// Ends the preview on release of whichever button. Deleting through the QPointers leaves them
// null, so previewWindow() then returns null. The player is stopped before it is destroyed.
void AttachmentWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (previewViewer) {
        previewViewer->close();
        delete previewViewer.data();
    }
    if (previewPlayer) {
        previewPlayer->stop();
        previewPlayer->close();
        delete previewPlayer.data();
    }
    QWidget::mouseReleaseEvent(event);
}

bool AttachmentWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::ToolTip) {
        setToolTipDuration(3000);
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), localizedStrings.attachmentHint, this);
        // Handled here, so QWidget doesn't go on to show a tooltip of its own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AttachmentWidget::contextMenuEvent(QContextMenuEvent *event)
{
    if (!emptySlot) {
        QMenu menu;
        // The menu doesn't own the action, which therefore outlives this local menu and serves the
        // next one.
        menu.addAction(removeActionObject);
        menu.exec(event->globalPos());
    }
    QWidget::contextMenuEvent(event);
}

void AttachmentWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Every drag is welcomed here; dropEvent sorts out what can be attached.
    event->acceptProposedAction();
}

void AttachmentWidget::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Each local file overwrites the one before, so dropping a.png and b.pdf together leaves b.pdf
    // in the slot. If none is local, the slot stays as it was.
    for (const QUrl &url : urls) {
        // Only files on this machine: a remote address is no file to attach.
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        QPixmap icon = QFileIconProvider().icon(info).pixmap(size());
        if (icon.isNull()) // no icon theme on this desktop
            icon = style()->standardIcon(QStyle::SP_FileIcon).pixmap(size());
        iconLabel->setPixmap(icon);
        path = info.absoluteFilePath();
        contentKind = FileContent;
        emptySlot = false;
    }
    event->acceptProposedAction();
}
