#pragma once

// The delegate of the message list of the session screen. On top of the list
// binding it decides which messages get a row, turns a deleted message into
// its row's explosion, loads the images every message row shares, opens
// attachments (pictures, videos, PDF documents) from clicks on their icons,
// answers the avatar, warning icon, key-verification buttons and links, and
// drives the playback bar of a voice clip that the session screen plays.
//
// Threads: GUI thread only, except acceptItem (see ListDelegate).

#include "peltowidgets/ListDelegate.h"

#include <QHash>
#include <QPoint>
#include <QPointer>

#include <functional>

class ImageViewer;
class MessageMember;
class VideoPlayer;

class MessageDelegate : public ListDelegate
{
    Q_OBJECT
public:
    // Positions in messageListImages and messageListExtraImages.
    enum RowImage { WarningImage, VoiceImage, LockImage, PictureIcon, VideoIcon, GenericIcon };
    enum KeyImage { DeclineImage, AcceptImage };

    // `plugin` may supply rows of its own; null without one.
    MessageDelegate(QListWidget *list, QObject *plugin = nullptr);
    ~MessageDelegate() override;

    bool acceptItem(PeltoDBObject *object) override;
    ListMember *createRow(PeltoDBObject *object, bool attached) override;
    void removeRow(ListMember *row) override;
    // The newer object listed under the same message ID (a replaced object
    // is no destroyed message: no sound, no explosion).
    PeltoDBObject *replacementOf(PeltoDBObject *gone) override;
    // Only a listed message: a change queued for one that has left the list
    // may arrive after its object was deleted.
    bool isReadable(PeltoDBObject *object) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // True when a picture viewer or video player was open.
    bool closeAttachmentViewer();
    void removeExplodedRow(MessageMember *row);

    void startPlaybackProgress(MessageMember *row, unsigned duration);
    void setPlaybackProgress(unsigned seconds);
    void finishPlaybackProgress();
    void repaintPlayingMessage();

    // Shows a received document; replaced by tests. The default opens the
    // document viewer (DocumentViewer), which removes the file when it closes.
    static std::function<QWidget *(const QString &path, QWidget *mainWindow)> openDocumentViewer;

    QObject *plugin;
    QPoint lastPosition;
    QPointer<VideoPlayer> videoPlayer;
    QPointer<ImageViewer> imageViewer;
    QPointer<QWidget> pdfViewer;
    QPointer<MessageMember> videoRow;
    QPointer<MessageMember> imageRow;
    QPointer<MessageMember> pdfRow;
    QPointer<MessageMember> playingRow;
    unsigned playingDuration = 0;

private:
    // The message ID of each object that got a row, noted while it was
    // listed: an object that has left the list may be freed already.
    QHash<PeltoDBObject *, QString> rowKeys;
    MessageMember *rowAt(const QPoint &position) const;
    bool handlePress(QMouseEvent *event);
    bool handleRelease(QMouseEvent *event);
    // Returns 1 consumed, 0 passed on, -1 no icon with decoded data.
    int openAttachmentAt(MessageMember *row, const QPoint &position);
    void openVideo(MessageMember *row, const QByteArray &bytes);
    void openDocument(MessageMember *row, const QByteArray &bytes);
    void openPicture(MessageMember *row, const QByteArray &bytes);
    void handleKeyButtons(MessageMember *row, const QPoint &position);
    void showAttachmentHint(QHelpEvent *event);
    static void loadSharedImages();
};

// The most recently built message delegate; rows remove themselves through it
// after their explosion.
extern MessageDelegate *theMessageDelegate;
