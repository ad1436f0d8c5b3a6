/*
 * Shows one message as a row of the session list. The constructor and update() run setup(), which
 * copies what the row needs out of the message into plain members; sizeHint() then picks the date
 * and sender lines, and layOut() measures everything for the width in cachedWidth. Painting works
 * from those sizes and from a set of text layouts that a limited number of rows hold at a time,
 * and it records the rectangles of what it drew, which linkAt() uses for the text. A row whose
 * message is gone drops its object pointer, plays the explosion on a timer and asks the delegate
 * to remove it.
 */
#include "peltowidgets/MessageMember.h"

#include "app/PeltoGuiGlobals.h"
#include "app/PeltoLocalTime.h"
#include "app/PeltoUtil.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "peltowidgets/MenuDelegate.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/PeltoListHost.h"
#include "peltowidgets/PeltoMessageHost.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QTextLine>

#include <cmath>

int MessageMember::messageTextPointSize = 12;

namespace {

const QColor accent(0xf3, 0x92, 0x00);
const QColor statusGrey(0x8c, 0x8c, 0x8c);
const QColor separatorGrey(0x71, 0x72, 0x73);
constexpr int iconGap = 4;

QFont scaledFont(const QFont &base, double factor)
{
    QFont font = base;
    font.setPointSize(PeltoUtil::scaledFontSize(factor));
    return font;
}

bool isClass(const PeltoMessageClass &c, PeltoMessageClassPosition position)
{
    return c == *messageClassTable().at(position);
}

// A single space counts as no text, so such a message gets neither a text line nor the spacing
// above its icons.
bool hasText(const QString &text)
{
    return !text.isEmpty() && text != QLatin1String(" ");
}

// The size of a status line as layoutSingleLine measures it. Status lines
// are times of day: a long conversation has few distinct ones, so their sizes
// are kept (by font, width and text).
QSize measuredStatus(const QFont &font, QTextLayout *layout, const QString &text, int width)
{
    // On a hit the layout passed in is left untouched, so this serves for measuring alone; a row
    // that is going to draw its status must call layoutSingleLine itself, as layOut() does.
    static QHash<QString, QSize> sizes;
    // The newlines keep the parts apart: without them width 12 with text "3:45" and width 123 with
    // text ":45" would share a key.
    const QString key = font.key() + QLatin1Char('\n') + QString::number(width) + QLatin1Char('\n') + text;
    const auto found = sizes.constFind(key);
    if (found != sizes.constEnd())
        return found.value();
    const QSize size = layoutSingleLine(font, layout, text, width);
    // The table is emptied as a whole at 4096 entries; the sizes still in use are measured again
    // on their next miss.
    if (sizes.size() >= 4096)
        sizes.clear();
    sizes.insert(key, size);
    return size;
}

} // namespace

// The text layouts of one row. The entries of textLines refer into the text layout, so both live
// in one struct and are replaced together.
struct MessageMember::Layouts
{
    QTextLayout text;
    QTextLayout status;
    QTextLayout sender;
    QTextLayout date;
    QTextLayout accept;
    QTextLayout decline;
    QList<QTextLine> textLines;
};

namespace {

// The rows holding layouts of their own, the most recently painted last.
QList<MessageMember *> &paintedRows()
{
    // These are plain pointers that own nothing. A row is listed exactly while its layouts are
    // set, and every place that changes one has to change the other.
    static QList<MessageMember *> rows;
    return rows;
}

} // namespace

MessageMember::MessageMember(PeltoCore::PeltoMessage *message, bool attached)
    : QObject(nullptr), ListMember(QString(), 20)
{
    margin = 10;
    lineSpacing = 6;
    object = message;
    PeltoMessageHost *host = PeltoMessageHost::host();
    // Opening comes before setup() so that the open state and text read there are those left after
    // the opening. Attached rows and outgoing messages skip it.
    if (!attached && message && message->isIncoming() && host && host->autoOpenArrivals())
        host->openMessage(message);
    setup(message);
    refreshLinks();
}

MessageMember::~MessageMember()
{
    object = nullptr;
    // The row has to leave paintedRows() here, or a later eviction in paintLayouts() would reach
    // into a deleted row.
    dropLayouts();
}

void MessageMember::dropLayouts()
{
    if (!layouts)
        return;
    layouts.reset();
    paintedRows().removeOne(this);
}

// Gives the row layouts it can draw from, building them on first need. A row that already has them
// keeps its place in the list, so the one evicted is the row whose layouts were built longest ago.
MessageMember::Layouts &MessageMember::paintLayouts(const QFont &font)
{
    if (layouts)
        return *layouts;
    // Set before layOut() runs, because layOut() asks holdsLayouts() whether the status line must
    // really be laid out or whether a remembered size will do.
    layouts.reset(new Layouts);
    layOut(font, *layouts);
    QList<MessageMember *> &rows = paintedRows();
    rows.append(this);
    // The new row was appended last, so the one taken from the front is another row as long as the
    // limit is at least 1. The evicted row keeps its sizes and builds new layouts when it is next
    // painted.
    if (rows.size() > heldLayoutRows)
        rows.takeFirst()->layouts.reset();
    return *layouts;
}

// Reads the attachment kinds from the digits after the first character: zeros are skipped, the
// first non-digit ends the scan, and three kinds at most are taken, which is what the icon arrays
// hold. "1024" gives 2 and 4; "10" gives none.
QList<int> MessageMember::attachmentKindsOf(const QString &type)
{
    QList<int> kinds;
    for (int i = 1; i < type.size() && kinds.size() < 3; ++i) {
        const QChar c = type.at(i);
        if (c == QLatin1Char('0'))
            continue;
        if (!c.isDigit())
            break;
        kinds.append(c.digitValue());
    }
    return kinds;
}

// Splits seconds into days, hours, minutes and seconds, with negative values shown as zero.
// Untranslated, 93784 gives "* 1d 2h 3m 04s": one day leaves 7384 seconds, two hours leave 184,
// and three minutes leave 4.
QString MessageMember::countdownText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QCoreApplication::translate("PeltoUtil", "* %1d %2h %3m %4s")
        .arg(seconds / 86400)
        .arg((seconds / 3600) % 24)
        .arg((seconds / 60) % 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Settings 0 to 2 choose a factor and other values leave the size as it was. The size is shared by
// all rows, and a row takes it up when it is next laid out.
void MessageMember::setFontSize(int setting)
{
    static const double factors[] = {0.9, 1.1, 1.3};
    if (setting < 0 || setting > 2)
        return;
    messageTextPointSize = PeltoUtil::scaledFontSize(factors[setting]);
}

// Takes over the changed state and returns true when the second or the sub-second differs from
// before, meaning the row may no longer be in its sorted place. The object has to be a message, as
// the cast is unchecked.
bool MessageMember::update(PeltoDBObject *changed)
{
    if (!changed)
        return false;
    cachedWidth = 0;
    // Once the explosion has advanced, the row keeps its last content to the end.
    if (explosionFrame != 0)
        return false;
    // Saved first, since setup() overwrites both.
    const qint32 sortedSecond = timestamp;
    const qint32 sortedValue = subSecond;
    setup(static_cast<PeltoCore::PeltoMessage *>(changed));
    // The link ranges still fit while the text is the same, so the scan is skipped for changes of
    // status or time.
    if (messageText != laidOutText)
        refreshLinks();
    // A message of ours takes the server's stamp once sent: its row moves.
    return timestamp != sortedSecond || subSecond != sortedValue;
}

// The ranges in links are offsets into laidOutText, from which linkAt() cuts the link, so the two
// are set together.
void MessageMember::refreshLinks()
{
    laidOutText = messageText;
    links = linkFormats(messageText);
}

// Resets what an earlier state of the message left behind, then fills the row for its direction.
// With a null message the row stays without content.
void MessageMember::setup(PeltoCore::PeltoMessage *m)
{
    attachmentCount = 0;
    mediaImage = nullptr;
    cachedWidth = 0;
    statusNormal = true;
    hasErrors = false;
    sendingNow = false;
    keyResponseRow = false;
    keyRequestRow = false;
    isVoiceClip = false;
    messageText.clear();
    if (!m)
        return;
    if (m->timestamp != timestamp) {
        timestamp = m->timestamp;
        // Left for sizeHint(), which passes the change on to the row below.
        timestampChanged = true;
    }
    subSecond = m->msec;
    rowId = m->id;
    static const QLocale locale = QLocale::system();
    // Set before the branch below, because setupOutgoing() replaces the time with "sending" or
    // "unsent" where that applies.
    statusText = locale.toString(PeltoLocalTime::timeAt(timestamp), QLocale::ShortFormat);
    if (m->isIncoming())
        setupIncoming(m);
    else
        setupOutgoing(m);
    // QTextLayout breaks lines at U+2028 but not at a newline. This runs after both setups so that
    // it covers their fixed texts too, and before refreshLinks(), which scans the final text.
    messageText.replace(QLatin1Char('\n'), QChar(0x2028));
    // All three slots are written, so icons of an earlier state with more attachments do not
    // linger. The row stores pointers into the shared images, not copies.
    for (int i = 0; i < 3; ++i) {
        if (i >= attachmentCount) {
            attachmentIcons[i] = nullptr;
            attachmentKinds[i] = -1;
        } else if (attachmentKinds[i] == 2) {
            attachmentIcons[i] = &messageListImages[MessageDelegate::PictureIcon];
        } else if (attachmentKinds[i] == 4) {
            attachmentIcons[i] = &messageListImages[MessageDelegate::VideoIcon];
        } else {
            attachmentIcons[i] = &messageListImages[MessageDelegate::GenericIcon];
        }
    }
}

// Data decoded for the previous state is dropped here, as the attachments may have changed with
// the message.
void MessageMember::setupKinds(PeltoCore::PeltoMessage *m)
{
    decodedAttachments.clear();
    const QList<int> kinds = attachmentKindsOf(m->type);
    attachmentCount = kinds.size();
    for (int i = 0; i < attachmentCount; ++i)
        attachmentKinds[i] = kinds.at(i);
}

// Fills a row for a message of ours. "sending" takes precedence over "unsent"; a message that is
// no outbox entry is judged by its server ID alone.
void MessageMember::setupOutgoing(PeltoCore::PeltoMessage *m)
{
    isIncoming = false;
    showCountdown = true;
    senderUser = nullptr;
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(m);
    if (outbox && outbox->sending) {
        statusText = QCoreApplication::translate("MessageMember", "sending");
        statusNormal = false;
        sendingNow = true;
    } else if (m->serverMsgId().isEmpty() || (outbox && outbox->awaitsServerId())) {
        statusText = QCoreApplication::translate("MessageMember", "unsent");
        statusNormal = false;
    }
    if (!statusNormal) {
        // The errors are kept in the message itself, so a later setup() loads them again only
        // while the list is empty.
        if (m->errorList.isEmpty() && m->id != -1)
            m->errorList = m->errors();
        hasErrors = !m->errorList.isEmpty();
    }
    const PeltoMessageClass c = messageClassOf(m->shownType());
    if (isClass(c, MessageClassText)) {
        messageText = m->bodyText();
        setupKinds(m);
    } else if (isClass(c, MessageClassVoice)) {
        mediaImage = &messageListImages[MessageDelegate::VoiceImage];
        isVoiceClip = true;
    } else if (isClass(c, MessageClassKeyResponse)) {
        messageText = tr("Sending Key Activitation response");
    } else if (isClass(c, MessageClassKeyRequest)) {
        messageText = tr("Sending Key Activitation request");
    }
}

// Fills a row for a received message. The open state is looked at before the message class: states
// 0, 1, 3 and 4 return early with a placeholder, so such a row has no attachments and is no voice
// clip.
void MessageMember::setupIncoming(PeltoCore::PeltoMessage *m)
{
    isIncoming = true;
    showCountdown = true;
    senderUser = m->sender();
    senderName = senderUser ? PeltoListHost::displayNameOf(senderUser) : QString();
    initials = initialsFromName(senderName, 2);
    setupAvatar();
    openState = m->openState();
    switch (openState) {
    case 0:
        messageText = QStringLiteral("<< NEEDS_DOWNLOAD >>");
        return;
    case 1:
        mediaImage = &messageListImages[MessageDelegate::LockImage];
        // A locked row shows no remaining time; the other states keep the countdown.
        showCountdown = false;
        return;
    case 3:
        messageText = QStringLiteral("<< EXPIRED >>");
        return;
    case 4:
        messageText = QStringLiteral("<< DELETED >>");
        return;
    default:
        break;
    }
    const PeltoMessageClass c = messageClassOf(m->shownType());
    // With the feature off, neither key branch is taken, and the row gets no buttons.
    const bool keys = PeltoMessageHost::hasFeature(PeltoMessageHost::KeyVerificationFeature);
    if (keys && isClass(c, MessageClassKeyResponse)) {
        keyResponseRow = true;
        messageText = tr("%1 wants you to confirm their key.\nPlease click and hold the orange video\n"
                         "icon to confirm the request.\n")
                          .arg(senderUser ? senderUser->displayName() : QString());
        setupKinds(m);
    } else if (isClass(c, MessageClassText)) {
        messageText = m->bodyText();
        setupKinds(m);
    } else if (isClass(c, MessageClassVoice)) {
        mediaImage = &messageListImages[MessageDelegate::VoiceImage];
        isVoiceClip = true;
    } else if (keys && isClass(c, MessageClassKeyRequest)) {
        keyRequestRow = true;
        messageText = tr("I'd like to secure our communications.\nClick 'Accept' to create a Security Key.\n");
    }
}

// Prepares the round sender picture. Without a usable picture the avatar stays null and
// paintIncomingHeader() draws the initials instead.
void MessageMember::setupAvatar()
{
    avatar = QImage();
    QImage *picture = senderUser ? userPicture(senderUser) : nullptr;
    if (!picture || picture->isNull())
        return;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // One cropped picture per sender picture and density, shared by the rows.
    static QHash<QPair<qint64, qreal>, QImage> cropped;
    // A QImage gets a new cache key when its pixels change, so a new sender picture is cropped
    // afresh instead of finding the old crop.
    const QPair<qint64, qreal> key(picture->cacheKey(), ratio);
    avatar = cropped.value(key);
    if (!avatar.isNull())
        return;
    // Scaled in device pixels and then marked with the ratio: at ratio 2 the image is 80 pixels
    // wide but still covers 40 units of the row.
    const int side = qRound(40 * ratio);
    avatar = circleCrop(picture->scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    avatar.setDevicePixelRatio(ratio);
    if (cropped.size() >= 256)
        cropped.clear();
    cropped.insert(key, avatar);
}

// Sorts by second, then sub-second, then row ID, so messages with equal times keep a fixed order.
// Items of another type fall back to the comparison of QListWidgetItem.
bool MessageMember::operator<(const QListWidgetItem &other) const
{
    const auto *o = dynamic_cast<const MessageMember *>(&other);
    if (!o)
        return QListWidgetItem::operator<(other);
    if (timestamp != o->timestamp)
        return timestamp < o->timestamp;
    if (subSecond != o->subSecond)
        return subSecond < o->subSecond;
    return rowId < o->rowId;
}

// Leaves out the sender line when the row above is an incoming message with the same display name.
// Names are compared, not users, so two senders who share a name form one run. The first row shows
// its sender if it is incoming and has one.
void MessageMember::decideSenderLine(MessageMember *previous, int row)
{
    if (!isIncoming || !senderUser) {
        showSender = false;
        return;
    }
    PeltoCore::PeltoMessage *before = previous ? previous->message() : nullptr;
    showSender = !(row != 0 && before && before->isIncoming() && before->sender()
                   && PeltoListHost::displayNameOf(before->sender()) == senderName);
}

bool MessageMember::keyButtonsShown() const
{
    return (keyResponseRow || keyRequestRow)
        && PeltoMessageHost::hasFeature(PeltoMessageHost::KeyVerificationFeature);
}

// Settles which optional lines the row shows, then measures it. The result depends on the row
// above, for the sender line and the date separator alike.
QSize MessageMember::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    PeltoCore::PeltoMessage *m = message();
    // An exploding row has lost its message and keeps its last size, so the list does not jump
    // during the animation.
    if (!m)
        return storedSize();
    if (playbackStep != 0)
        animationFrame = (animationFrame + 1) % 60;
    QListWidget *list = listWidget();
    const int row = index.row();
    if (timestampChanged) {
        timestampChanged = false;
        // The date separator of the next row is derived from this row's time, so its width is
        // zeroed to have it measured again.
        if (list && row + 1 < list->count()) {
            if (auto *next = dynamic_cast<MessageMember *>(list->item(row + 1)))
                next->cachedWidth = 0;
        }
    }
    MessageMember *previous = nullptr;
    if (row > 0) {
        previous = list ? dynamic_cast<MessageMember *>(list->item(row - 1)) : nullptr;
        // The row above is no message row or has just lost its message; with nothing to compare
        // to, the old size stands.
        if (!previous || !previous->message())
            return storedSize();
    }
    decideSenderLine(previous, row);
    // The first row has no predecessor and is compared with itself.
    PeltoCore::PeltoMessage *reference = previous ? previous->message() : m;
    const QDate today = PeltoLocalTime::dateAt(ListMember::clockSeconds());
    dateText = PeltoCore::PeltoMessage::dateSeparatorText(m, reference, today);
    // A row that holds layouts for painting measures into them; the others
    // into the shared set, and keep only the sizes.
    // The shared set lives as long as the process: its fonts must not outlive
    // the application at exit.
    static Layouts *shared = new Layouts;
    const QSize size = layOut(option.font, layouts ? *layouts : *shared);
    storeSize(size);
    return size;
}

// Measures each part at cachedWidth, leaves the sizes in the members that painting reads, and
// returns the row's size. dateText and showSender must be settled before the call. The heights
// added here have to match the steps in contentOrigin() and paint(), or parts would overlap.
QSize MessageMember::layOut(const QFont &baseFont, Layouts &into)
{
    const int w = cachedWidth;
    int height = 2 * margin;
    if (!dateText.isEmpty()) {
        dateSize = layoutSingleLine(scaledFont(baseFont, 1.075), &into.date, dateText, w - 2 * margin);
        height += lineSpacing + dateSize.height();
    }

    // The old lines point into the text layout that is about to be laid out anew.
    into.textLines.clear();
    // An image takes the place of text and attachment icons.
    if (mediaImage) {
        contentSize = MenuDelegate::imageSize(*mediaImage);
    } else {
        QFont font = baseFont;
        font.setPointSize(messageTextPointSize);
        if (hasText(messageText)) {
            // The shared set still carries the link formats of the row measured before.
            into.text.clearFormats();
            if (!links.isEmpty())
                into.text.setFormats(links);
            // The text wraps at two thirds of the row less 60: a row 600 wide gives lines of up to
            // 340.
            textSize = layoutLines(font, &into.text, messageText, (2 * w) / 3 - 60, into.textLines);
            contentSize = textSize;
        } else {
            textSize = QSize(0, 0);
            contentSize = QSize(0, 0);
        }
        if (attachmentCount > 0) {
            // Every icon is given the room of the generic one, whatever its kind. Two icons 32
            // wide take 2 * (32 + 4) = 72.
            const QSize icon = MenuDelegate::imageSize(messageListImages[MessageDelegate::GenericIcon]);
            contentSize.rheight() += icon.height() + (hasText(messageText) ? lineSpacing : 0);
            iconRowSize = QSize(attachmentCount * (icon.width() + iconGap), icon.height());
            contentSize.setWidth(qMax(contentSize.width(), iconRowSize.width()));
        }
    }
    if (keyButtonsShown()) {
        const QSize decline = MenuDelegate::imageSize(messageListExtraImages[MessageDelegate::DeclineImage]);
        const QSize accept = MenuDelegate::imageSize(messageListExtraImages[MessageDelegate::AcceptImage]);
        if (keyRequestRow)
            contentSize.rheight() += 4;
        contentSize.rheight() += decline.height() + lineSpacing;
        // Ensures room for both buttons and a gap of 40: two buttons 60 wide widen a content of
        // 150 to 160, while a content of 160 or more is left alone.
        if (decline.width() + accept.width() + 39 >= contentSize.width())
            contentSize.setWidth(decline.width() + accept.width() + 40);
        declineLabel = QCoreApplication::translate("MessageMember", "Delete");
        acceptLabel = QCoreApplication::translate("MessageMember", "Accept");
        const QFont small = scaledFont(baseFont, 0.75);
        declineLabelSize = layoutSingleLine(small, &into.decline, declineLabel, w - 2 * margin);
        acceptLabelSize = layoutSingleLine(small, &into.accept, acceptLabel, w - 2 * margin);
        height += qMax(declineLabelSize.height(), acceptLabelSize.height()) + lineSpacing;
    }
    if (showSender) {
        const QFont font = scaledFont(baseFont, 1.0);
        const QString elided = QFontMetrics(font).elidedText(senderName, Qt::ElideRight, w - margin - 20);
        senderSize = layoutSingleLine(font, &into.sender, elided, w - margin);
        height += senderSize.height();
    }
    const QFont statusFont = scaledFont(baseFont, 0.75);
    if (holdsLayouts())
        statusSize = layoutSingleLine(statusFont, &into.status, statusText, w - 2 * margin);
    else
        statusSize = measuredStatus(statusFont, &into.status, statusText, w - 2 * margin);
    // A row without date, sender or buttons, with content 40 high and a status line of 12, comes
    // to 40 + 12 + 12 + 20 + 16 = 100 plus bottomMargin.
    return QSize(w, contentSize.height() + 2 * lineSpacing + bottomMargin + statusSize.height() + height + 16);
}

// The top left corner of the content inside the row, from the sizes last measured. Incoming
// content starts 80 from the left; outgoing content ends 40 from the right, so at width 600 a
// content of 200 starts at 360.
QPoint MessageMember::contentOrigin(const QRect &r) const
{
    int y = r.y() + margin;
    if (!dateText.isEmpty())
        y += dateSize.height() + lineSpacing;
    if (isIncoming && showSender)
        y += senderSize.height();
    const int x = isIncoming ? r.x() + 80 : r.x() + cachedWidth - contentSize.width() - 40;
    return QPoint(x, y + 8);
}

void MessageMember::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    const QPoint at = contentOrigin(option.rect);
    const int left = at.x() - 13;
    const int top = at.y() - 14;
    const int right = at.x() + contentSize.width() + 12;
    const int bottom = at.y() + contentSize.height() + 11;
    // Includes the shadow, which reaches one pixel further right and two further down than the
    // bubble drawn over it.
    bubbleRect = QRect(QPoint(left, top), QPoint(right + 1, bottom + 2));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setPen(Qt::NoPen);
    QLinearGradient shadow(0, top, 0, bottom + 2);
    shadow.setColorAt(0, QColor(231, 231, 231));
    shadow.setColorAt(1, QColor(218, 218, 218));
    painter->setBrush(shadow);
    painter->drawPath(bubblePath(left, top, right + 1, bottom + 2, isIncoming));
    QLinearGradient fill(0, top, 0, bottom);
    fill.setColorAt(0, QColor(245, 245, 245));
    fill.setColorAt(1, QColor(232, 232, 232));
    painter->setBrush(fill);
    painter->drawPath(bubblePath(left, top, right, bottom, isIncoming));
    painter->restore();
}

// Draws the avatar level with the lower end of the bubble and puts the star and key badges over
// its left edge. Here y is the top below the date and sender lines.
void MessageMember::paintIncomingHeader(QPainter *painter, const QRect &r, int y)
{
    const int avatarY = y + contentSize.height() + 3;
    avatarRect = QRect(r.x() + 15, avatarY, 41, 41);
    if (!avatar.isNull())
        painter->drawImage(QPoint(r.x() + 15, avatarY), avatar);
    else
        drawInitialsAvatar(painter, QPointF(r.x() + 15, avatarY), initials, 41, false);
    if (!senderUser)
        return;
    if (senderUser->isStarred) {
        const QRect star(QPoint(r.x() + 13, avatarY - 2), MenuDelegate::imageSize(PeltoCore::PeltoUser::starImage()));
        PeltoCore::PeltoUser::starIcon().paint(painter, star, Qt::AlignCenter);
    }
    if (senderUser->isVerified()) {
        const QRect key(QPoint(r.x() + 13, avatarY + 25), MenuDelegate::imageSize(senderUser->keyStatusImage()));
        senderUser->keyStatusIcon().paint(painter, key, Qt::AlignCenter);
    }
}

void MessageMember::paintContent(QPainter *painter, const QPoint &at)
{
    if (isVoiceClip)
        voiceRect = QRect(at, MenuDelegate::imageSize(messageListImages[MessageDelegate::VoiceImage]));
    if (mediaImage) {
        // A negative playbackStep means the still image; from 0 on, the animation frame and the
        // progress bar are shown.
        const QImage &image = playbackStep >= 0 ? messageAudioAnimationFrames[animationFrame] : *mediaImage;
        painter->drawImage(at, image);
        if (playbackStep >= 0) {
            const QSize size = MenuDelegate::imageSize(*mediaImage);
            // The bar is 60 wide and keeps 20 away from the image: to its right for incoming
            // clips, to its left (60 + 20 = 80) for outgoing ones.
            const int x = isIncoming ? at.x() + size.width() + 20 : at.x() - 80;
            const int y = at.y() + size.height() / 2 - 8;
            painter->setPen(QColor(193, 192, 194));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRect(x, y, 60, 16));
            // playbackStep is used directly as a width in pixels, so 30 fills half the bar.
            if (playbackStep > 0)
                painter->fillRect(QRect(x, y, playbackStep, 16), accent);
        }
        return;
    }
    painter->setPen(sendingNow ? QColor(Qt::gray) : QColor(Qt::black));
    if (hasText(messageText)) {
        // Recorded for linkAt(). A row with an image returns above and keeps the empty rectangle
        // set by paint(), so it has no links.
        textRect = QRect(at, textSize);
        layouts->text.draw(painter, at);
    }
}

// Draws the attachment icons along the bottom of the content, or above the key buttons when there
// are any, and notes where each one landed.
void MessageMember::paintIconsAndKeys(QPainter *painter, const QRect &r, const QPoint &at)
{
    const bool keys = keyButtonsShown();
    const QImage &declineImage = messageListExtraImages[MessageDelegate::DeclineImage];
    const QImage &acceptImage = messageListExtraImages[MessageDelegate::AcceptImage];
    const QSize decline = MenuDelegate::imageSize(declineImage);
    const QSize accept = MenuDelegate::imageSize(acceptImage);
    const int labelHeight = qMax(declineLabelSize.height(), acceptLabelSize.height());
    int iconBottom = at.y() + contentSize.height();
    if (keys)
        iconBottom -= decline.height() + labelHeight;
    // Cleared first, so that a rectangle from an earlier state does not remain where nothing is
    // drawn any more.
    for (QRect &rect : attachmentRects)
        rect = QRect();
    if (attachmentCount > 0) {
        int x = isIncoming ? at.x() : r.x() + cachedWidth - 40 - iconRowSize.width();
        const int y = iconBottom - iconRowSize.height();
        for (int i = 0; i < attachmentCount; ++i) {
            const QImage &icon = attachmentIcons[i] ? *attachmentIcons[i] : QImage();
            const QSize size = MenuDelegate::imageSize(icon);
            painter->drawImage(QPoint(x, y), icon);
            attachmentRects[i] = QRect(QPoint(x, y), size).adjusted(-1, -1, 1, 1);
            x += iconRowSize.height() + iconGap;
        }
    }
    acceptRect = QRect();
    declineRect = QRect();
    if (!keys)
        return;
    const int y = iconBottom + (attachmentCount > 0 ? iconGap : 0);
    // In wide content the gap pushes the second button to the right edge: with buttons 60 wide and
    // content of 300 it is 172, so the button starts at 232 and ends 8 short of the edge.
    // Otherwise it is the 40 that layOut() made room for.
    const int gap = decline.width() + accept.width() + 39 < contentSize.width()
        ? contentSize.width() - decline.width() - accept.width() - 8
        : 40;
    const int acceptX = at.x();
    const int declineX = acceptX + gap + decline.width();
    painter->drawImage(QPoint(acceptX, y), acceptImage);
    painter->drawImage(QPoint(declineX, y), declineImage);
    acceptRect = QRect(acceptX, y, accept.width() + 4, accept.height() + 4);
    declineRect = QRect(declineX, y, decline.width() + 4, decline.height() + 4);
    painter->setPen(statusGrey);
    layouts->accept.draw(painter, QPointF(acceptX, y + accept.height() + 4 - 2));
    layouts->decline.draw(painter, QPointF(declineX, y + decline.height() + 4 - 2));
}

void MessageMember::paintStatus(QPainter *painter, const QRect &r, const QPoint &at)
{
    errorRect = QRect();
    const int ys = at.y() + contentSize.height() + 2 * lineSpacing + 8;
    const int statusX = isIncoming ? at.x() : r.x() + cachedWidth - 40 - statusSize.width();
    if (!isIncoming && !statusNormal && hasErrors) {
        errorRect = QRect(statusX - 20, ys - 4, 16, 16);
        painter->drawImage(errorRect, messageListImages[MessageDelegate::WarningImage]);
    }
    painter->setPen(statusNormal ? statusGrey : accent);
    layouts->status.draw(painter, QPointF(statusX, ys));
    // The explosion goes over the finished bubble, 14 beyond the content on each side.
    if (explosionFrame >= 3 && explosionFrame <= 16) {
        const QImage &frame = messageExplosionFrames[explosionFrame];
        painter->drawImage(QRect(at.x() - 14, at.y() - 14, contentSize.width() + 28, contentSize.height() + 28),
                           frame);
    }
    if (!isIncoming || !showCountdown)
        return;
    PeltoCore::PeltoMessage *m = message();
    // An exploding row has no message any more and shows a countdown of zero.
    const int left = m ? m->secondsLeft() : 0;
    QFont font = painter->font();
    font.setPointSize(PeltoUtil::scaledFontSize(0.75));
    painter->setFont(font);
    painter->setPen(statusGrey);
    const int x = statusX + statusSize.width() + 4;
    painter->drawText(QRect(QPoint(x, ys), QPoint(r.right(), ys + 16)), Qt::AlignLeft | Qt::AlignTop,
                      countdownText(left));
}

void MessageMember::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    const QRect r = option.rect;
    // Comes first: the helpers below draw from these layouts without checking them, and building
    // them also refreshes the sizes that the positions depend on.
    Layouts &laidOut = paintLayouts(option.font);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(option.font);
    int y = r.y() + margin;
    if (!dateText.isEmpty()) {
        // The space on each side of the centred date. At width 600 with a date 100 wide it is 240:
        // dashes from 10 to 238, the date from 250 to 350, dashes from 362 to 590.
        const int half = (cachedWidth - 2 * margin - dateSize.width()) / 2;
        QPen dashed(separatorGrey);
        dashed.setStyle(Qt::DashLine);
        painter->setPen(dashed);
        painter->drawLine(r.x() + margin, y + 7, r.x() + half - 2, y + 7);
        painter->drawLine(r.x() + cachedWidth + 2 - half, y + 7, r.x() + cachedWidth - margin, y + 7);
        painter->setPen(separatorGrey);
        laidOut.date.draw(painter, QPointF(r.x() + margin + half, y));
        y += dateSize.height() + lineSpacing;
    }
    if (isIncoming) {
        if (showSender) {
            painter->setPen(Qt::black);
            laidOut.sender.draw(painter, QPointF(r.x() + 23, y - 4));
            y += senderSize.height();
        }
        paintIncomingHeader(painter, r, y);
    }
    const QPoint at = contentOrigin(r);
    textRect = QRect();
    paintContent(painter, at);
    paintIconsAndKeys(painter, r, at);
    paintStatus(painter, r, at);
    painter->restore();
}

// Finds the link under a point given in the coordinates of the last painting. A row whose layouts
// were dropped returns an empty string until it is painted again.
QString MessageMember::linkAt(int x, int y) const
{
    if (!textRect.contains(x, y) || links.isEmpty() || !layouts)
        return QString();
    const int dx = x - textRect.x();
    const int dy = y - textRect.y();
    int top = 0;
    for (const QTextLine &line : qAsConst(layouts->textLines)) {
        const int bottom = top + int(line.height()) + 4;
        if (dy >= top && dy < bottom) {
            const int position = line.xToCursor(dx);
            for (const QTextLayout::FormatRange &range : links) {
                if (position >= range.start && position < range.start + range.length) {
                    QString link = laidOutText.mid(range.start, range.length);
                    if (link.startsWith(QLatin1String("www.")))
                        link.prepend(QStringLiteral("http://"));
                    return link;
                }
            }
            // The point lies on this line but on no link, so the lines below need no look.
            return QString();
        }
        top = bottom;
    }
    return QString();
}

void MessageMember::startExplosion()
{
    // The message may be deleted while the animation runs, so the row lets go of it at once.
    object = nullptr;
    if (!explosionTimer) {
        explosionTimer.reset(new QTimer);
        explosionTimer->setInterval(33);
        connect(explosionTimer.get(), &QTimer::timeout, this, &MessageMember::destruct);
    }
    explosionTimer->start();
}

// Advances the explosion by one frame per tick. The first tick jumps from 0 to 3, the next
// thirteen show 4 to 16, and the fifteenth, about half a second after the start, removes the row.
void MessageMember::destruct()
{
    if (explosionFrame > 16)
        return;
    explosionFrame = explosionFrame == 0 ? 3 : explosionFrame + 1;
    if (explosionFrame == 17) {
        if (explosionTimer)
            explosionTimer->stop();
        if (theMessageDelegate)
            theMessageDelegate->removeExplodedRow(this);
        // The removal may have deleted this row, so nothing of it is touched afterwards.
        return;
    }
    // The frame itself is drawn by paintStatus() in the repaint requested here.
    if (QListWidget *list = listWidget())
        list->viewport()->update();
}
