#include "peltowidgets/ConvoMember.h"

#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoUser.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/MenuDelegate.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/PeltoListHost.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPainter>

namespace {

const QColor orange(0xf3, 0x92, 0x00);
const QColor grey(0x8c, 0x8c, 0x8c);
constexpr int avatarSize = 35;

} // namespace

ConvoMember::ConvoMember(PeltoCore::PeltoConvo *convo)
    : ListMember(QString(), 20)
{
    object = convo;
    margin = 10;
    unread = convo->unreadMessages;
    lastTimestamp = convo->lastTimestamp;
    convoId = convo->id;
    draftDestructTime = convo->destructTime;
    refresh(convo);
}

ConvoMember::~ConvoMember()
{
    PeltoListHost *host = PeltoListHost::host();
    if (unread != 0 && host)
        host->unreadCountChanged();
}

bool ConvoMember::update(PeltoDBObject *changed)
{
    if (!changed)
        return false;
    auto *convo = static_cast<PeltoCore::PeltoConvo *>(changed);
    const bool moved = convo->lastTimestamp != lastTimestamp;
    refresh(convo);
    cachedWidth = 0;
    return moved;
}

QString ConvoMember::timeTextFor(const QDateTime &time, const QDateTime &now)
{
    const QLocale locale = QLocale::system();
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat).toLower();
    if (time.date() == now.date())
        return QCoreApplication::translate("PeltoUtil", "Today, ") + time.toString(shortTime);
    if (time.date() == now.date().addDays(-1))
        return QCoreApplication::translate("PeltoUtil", "Yesterday, ") + time.toString(shortTime);
    QString format = locale.dateTimeFormat(QLocale::ShortFormat);
    if (format.endsWith(QLatin1String("AP")))
        format.replace(format.length() - 2, 2, QStringLiteral("ap"));
    return time.toString(format);
}

void ConvoMember::refresh(PeltoCore::PeltoConvo *convo)
{
    const QList<PeltoCore::PeltoUser *> members = convo->memberList();
    if (!convo->lastUserValue && !members.isEmpty())
        convo->lastUserValue = members.first();
    lastUser = convo->lastUserValue;
    lastTimestamp = convo->lastTimestamp;
    title = PeltoListHost::displayNameOf(lastUser);
    timeText = timeTextFor(QDateTime::fromMSecsSinceEpoch(qint64(lastTimestamp) * 1000),
                           QDateTime::fromSecsSinceEpoch(ListMember::clockSeconds()));
    groupTag = convo->vGroupTag();
    memberCount = quint32(members.size());
    const qint32 nowUnread = convo->unreadMessages;
    PeltoListHost *host = PeltoListHost::host();
    if (host && nowUnread > unread)
        host->notifyNewMessages(convo);
    if (host && nowUnread != unread)
        host->unreadCountChanged();
    unread = nowUnread;
}

void ConvoMember::saveDraft(const QString &text, int destructTime)
{
    auto *convo = static_cast<PeltoCore::PeltoConvo *>(object);
    if (!convo)
        return;
    draftText = text;
    draftDestructTime = destructTime;
    convo->destructTime = destructTime;
    convo->modified = true;
    convo->save();
}

// Newest activity first; equal times by the higher conversation id. Strict.
bool ConvoMember::operator<(const QListWidgetItem &other) const
{
    const auto *o = dynamic_cast<const ConvoMember *>(&other);
    if (!o)
        return QListWidgetItem::operator<(other);
    if (lastTimestamp != o->lastTimestamp)
        return lastTimestamp > o->lastTimestamp;
    return convoId > o->convoId;
}

QSize ConvoMember::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &)
{
    groupHeight = 0;
    titleAdvance = 0;
    QFont font = option.font;
    font.setWeight(75);
    font.setPointSize(PeltoUtil::scaledFontSize(0.85));
    const QFontMetrics metrics(font);
    if (memberCount > 1 && !groupTag.isEmpty()) {
        const QString elided = metrics.elidedText(groupTag, Qt::ElideRight, cachedWidth - 90);
        groupHeight = layoutSingleLine(font, &groupLayout, elided, cachedWidth - 33).height();
    }
    font.setPointSize(PeltoUtil::scaledFontSize(1.075));
    font.setWeight(50);
    const QString elidedTitle = metrics.elidedText(title, Qt::ElideRight, cachedWidth - 125);
    const int titleHeight = layoutSingleLine(font, &titleLayout, elidedTitle, cachedWidth - 33).height();
    if (memberCount > 1) {
        QFont countFont = option.font;
        countFont.setWeight(75);
        countFont.setPointSize(PeltoUtil::scaledFontSize(0.75));
        layoutSingleLine(countFont, &countLayout, QStringLiteral("+ ") + QString::number(memberCount - 1), 30);
    }
    titleAdvance = lineSpacing + titleHeight - 4;
    font.setWeight(50);
    font.setPointSize(PeltoUtil::scaledFontSize(0.75));
    layoutSingleLine(font, &timeLayout, timeText, cachedWidth - 33);
    const QSize size(225, 60);
    storeSize(size);
    return size;
}

void ConvoMember::paintBackground(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) {}

bool ConvoMember::highlightedRow(const QModelIndex &index) const
{
    return isCurrentRow(index) && ConvoDelegate::selectionVisible;
}

void ConvoMember::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    painter->save();
    const QRect r = option.rect;
    const bool highlighted = highlightedRow(index);
    if (highlighted) {
        painter->setPen(orange);
        painter->fillRect(QRect(QPoint(r.left(), r.top()), QPoint(r.left() + 4, r.bottom())), orange);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal x = r.x() + margin + 52;
    qreal y = r.y() + margin - 8;
    if (groupHeight != 0) {
        groupLayout.draw(painter, QPointF(x, y));
        y += groupHeight;
    } else {
        y += 9;
    }
    painter->setPen(hovered || highlighted ? orange : QColor(Qt::black));
    hovered = false;
    titleLayout.draw(painter, QPointF(x, y));
    if (memberCount > 1)
        countLayout.draw(painter, QPointF(x + titleLayout.maximumWidth() + 2, y + 3));
    y += titleAdvance;
    painter->setPen(grey);
    timeLayout.draw(painter, QPointF(x, y));
    painter->setPen(Qt::black);
    paintAvatar(painter, r, highlighted);
    if (unread != 0 && cachedWidth > 139)
        drawInitialsAvatar(painter, QPointF(r.right() - 25, r.y() + margin), QString::number(unread), 17, true);
    painter->restore();
}

void ConvoMember::paintAvatar(QPainter *painter, const QRect &r, bool highlighted)
{
    const int y = qRound(r.y() + 12.0);
    QImage *picture = lastUser ? userPicture(lastUser) : nullptr;
    if (picture && !picture->isNull()) {
        const QImage scaled = picture->scaled(avatarSize, avatarSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        painter->drawImage(QRect(15, y, avatarSize, avatarSize), circleCrop(scaled));
    } else {
        drawInitialsAvatar(painter, QPointF(15, y), initialsFromName(title, 2), avatarSize, highlighted);
    }
    if (!lastUser)
        return;
    if (lastUser->isStarred) {
        const QRect star(QPoint(15, y), MenuDelegate::imageSize(PeltoCore::PeltoUser::starImage()));
        PeltoCore::PeltoUser::starIcon().paint(painter, star, Qt::AlignCenter);
    }
    if (lastUser->isVerified()) {
        const QRect key(QPoint(15, y + 24), MenuDelegate::imageSize(lastUser->keyStatusImage()));
        lastUser->keyStatusIcon().paint(painter, key, Qt::AlignCenter);
    }
}
