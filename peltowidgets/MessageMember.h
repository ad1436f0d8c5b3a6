#pragma once

// A row of the message list: one speech bubble for one stored message. It
// decides what the bubble says (text, lock, voice symbol, the fixed texts of
// expired, deleted and undecodable messages, the key-verification prompts),
// measures and paints it with the date separator, sender line, avatar,
// attachment icons, status line and countdown, keeps the rectangles that the
// delegate hit-tests, and plays the explosion before it leaves the list.
//
// A row keeps the sizes of its texts, not their layouts: it measures them
// with one set of layouts shared by all rows, and only the last rows painted
// hold layouts of their own (made at their first paint after a measure), so
// a long conversation costs little memory per row.
//
// Threads: GUI thread only. It reads the message and user objects of the
// caches directly, without their semaphores.

#include "app/PeltoMessageClass.h"
#include "db/PeltoMessage.h"
#include "peltowidgets/ListMember.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QTextLayout>
#include <QTimer>

#include <memory>

namespace PeltoCore {
class PeltoUser;
}

class MessageMember : public QObject, public ListMember
{
    Q_OBJECT
public:
    // `attached`: made while a list was attached or walked (false for a
    // message that arrived while the list was shown).
    MessageMember(PeltoCore::PeltoMessage *message, bool attached);
    ~MessageMember() override;

    PeltoCore::PeltoMessage *message() const { return static_cast<PeltoCore::PeltoMessage *>(object); }

    bool update(PeltoDBObject *object) override;
    using ListMember::sizeHint;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    // By time, then sub-second counter, then row id: a strict order, so a
    // sort never depends on the rows' earlier places.
    bool operator<(const QListWidgetItem &other) const override;

    // The link under a viewport point inside the text; empty when none.
    QString linkAt(int x, int y) const;
    // Whether the row holds layouts of its own (it was painted since its
    // last measure and is among the last rows painted).
    bool holdsLayouts() const { return layouts != nullptr; }
    // How many rows may hold layouts of their own at once.
    static constexpr int heldLayoutRows = 256;
    void startExplosion();

    // 0, 1, 2 set the message text size to 0.9, 1.1, 1.3 times the
    // application font; other values change nothing.
    static void setFontSize(int setting);
    static int messageTextPointSize;

    // "* 0d 0h 5m 07s" for 307 seconds.
    static QString countdownText(qint64 seconds);
    // Attachment kinds of a type text: the digits after the first character,
    // '0' skipped, up to three; a non-digit ends them.
    static QList<int> attachmentKindsOf(const QString &type);

    // Content, as the last setup left it.
    const QImage *mediaImage = nullptr;
    qint32 openState = -1;
    // Made when the explosion starts: most rows never explode.
    std::unique_ptr<QTimer> explosionTimer;
    bool showSender = false;
    QString messageText;
    QString statusText;
    QString dateText;
    QString senderName;
    QString initials;
    qint32 timestamp = 0;
    qint32 subSecond = 0;
    qint32 rowId = -1;
    bool isVoiceClip = false;
    bool isIncoming = false;
    bool statusNormal = true;
    bool showCountdown = false;
    bool hasErrors = false;
    bool timestampChanged = true;
    bool sendingNow = false;
    int attachmentCount = 0;
    const QImage *attachmentIcons[3] = {nullptr, nullptr, nullptr};
    int attachmentKinds[3] = {-1, -1, -1};
    QList<PeltoCore::PeltoAttachmentRecord> decodedAttachments;
    PeltoCore::PeltoUser *senderUser = nullptr; // not owned
    QImage avatar; // the sender's picture; null: an initials circle is drawn

    // Where things were last painted, in viewport coordinates.
    QRect attachmentRects[3];
    QRect errorRect;
    QRect textRect;
    QRect avatarRect;
    QRect voiceRect;
    QRect bubbleRect;
    QRect acceptRect;
    QRect declineRect;

    int playbackStep = -1;  // -1 idle, 0..60 while a clip plays
    int animationFrame = 0; // 0..59
    int explosionFrame = 0; // 0 idle, 3..16 exploding, 17 done
    bool keyResponseRow = false;
    bool keyRequestRow = false;
    int bottomMargin = 10;

public slots:
    // One explosion step.
    void destruct();

private:
    struct Layouts;
    void setup(PeltoCore::PeltoMessage *message);
    void setupOutgoing(PeltoCore::PeltoMessage *message);
    void setupIncoming(PeltoCore::PeltoMessage *message);
    void setupKinds(PeltoCore::PeltoMessage *message);
    void setupAvatar();
    void refreshLinks();
    void decideSenderLine(MessageMember *previous, int row);
    bool keyButtonsShown() const;
    QPoint contentOrigin(const QRect &rowRect) const;
    void paintIncomingHeader(QPainter *painter, const QRect &r, int y);
    void paintContent(QPainter *painter, const QPoint &at);
    void paintIconsAndKeys(QPainter *painter, const QRect &r, const QPoint &at);
    void paintStatus(QPainter *painter, const QRect &r, const QPoint &at);
    // Lays the texts out into `into` for cachedWidth and sets the sizes;
    // returns the row's size. Reads only what setup and the last measure
    // decided, so a later call gives the same sizes.
    QSize layOut(const QFont &font, Layouts &into);
    // The row's own layouts for painting, made when missing.
    Layouts &paintLayouts(const QFont &font);
    void dropLayouts();

    std::unique_ptr<Layouts> layouts;
    QSize senderSize{-1, -1};
    QSize textSize{-1, -1};
    QSize statusSize{-1, -1};
    QSize dateSize{-1, -1};
    QSize iconRowSize{-1, -1};
    QSize contentSize{0, 0};
    QSize acceptLabelSize{-1, -1};
    QSize declineLabelSize{-1, -1};
    QString acceptLabel;
    QString declineLabel;
    QString laidOutText;
    QVector<QTextLayout::FormatRange> links;
};
