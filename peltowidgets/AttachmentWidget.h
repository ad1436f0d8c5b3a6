#pragma once

// One attachment slot of the compose area: a file by path, an image given as
// data, or a video read with a thumbnail. Shows an icon or thumbnail, takes a
// dropped file, offers "&Remove" in its context menu and previews its content
// while the left button is held on it. The session screen fills the slots and
// reads them back when the message is sent.
//
// Threads: GUI thread only; the video preview runs its own threads.

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

class ImageViewer;
class QAction;
class QImage;
class QLabel;
class ScrSession;
class VideoPlayer;

class AttachmentWidget : public QWidget
{
    Q_OBJECT
public:
    enum ContentKind { FileContent = 0, ImageContent = 1, VideoContent = 2, Removed = 5 };

    explicit AttachmentWidget(QWidget *parent);
    ~AttachmentWidget() override;

    void setSession(ScrSession *session) { this->session = session; }
    QString filePath() const { return path; }
    void setFilePath(const QString &path);
    // A file the program made (a recording or snapshot): removed from the
    // data directory once read or when the slot is cleared.
    void setTempFilePath(const QString &path);
    void setThumbnail(const QImage &image);
    void setIcon(const QPixmap &pixmap);
    void setFileName(const QString &name);
    // False for empty data, which changes nothing.
    bool setData(const QByteArray &data);
    void setFileSize(int size);
    void setEmpty(bool empty);
    void clear();
    // Reads the file at the path into the slot; a video is checked and gets
    // its thumbnail. False with the reason in errorText.
    bool loadFile(QString &errorText);

    // Bytes 4..11 are "ftypisom" or "ftypmp42", any case; more than 12 bytes.
    static bool isMp4Data(const QByteArray &data);
    // The file has an H.263 or H.264 video stream and an AAC audio stream.
    static bool hasPlayableStreams(const QString &path);

    bool isEmptySlot() const { return emptySlot; }
    bool isTemporaryFile() const { return temporaryFile; }
    int kind() const { return contentKind; }
    // What the slot holds, as the compose area decides it (a picture given
    // as pixels, a file, or emptied).
    void setKind(int kind) { contentKind = kind; }
    QByteArray data() const { return fileData; }
    int attachmentSize() const { return fileSize; }
    QLabel *icon() const { return iconLabel; }
    QAction *removeAction() const { return removeActionObject; }
    QWidget *previewWindow() const;

signals:
    void removeAttachment();

public slots:
    void onRemoveActionTriggered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void removeTemporaryFile();
    bool readVideo(bool checked, QString &errorText);
    void previewVideo();
    void previewImage(const QImage *image, const QString &file);

    QLabel *iconLabel;
    QLabel *nameLabel;
    QString path;
    bool emptySlot = true;
    bool temporaryFile = false;
    QAction *removeActionObject;
    int contentKind = FileContent;
    QPointer<VideoPlayer> previewPlayer;
    QPointer<ImageViewer> previewViewer;
    QByteArray fileData;
    QImage *thumbnail = nullptr;
    int fileSize = 0;
    ScrSession *session = nullptr;
};
