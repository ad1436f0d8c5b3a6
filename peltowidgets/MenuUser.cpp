/*
 * Builds, measures and draws a user row in two forms. A selectable row takes presses on its avatar
 * and text, any other row on the cancel icon; sizeHint makes this choice and records the area in
 * hitRect. paint reads the stored size, the text layout and hitRect, so sizeHint has to run before
 * it.
 */
#include "peltowidgets/MenuUser.h"

#include "db/PeltoUser.h"
#include "peltowidgets/MenuDelegate.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/PeltoListHost.h"

#include <QListWidget>
#include <QPainter>

namespace {

constexpr int rowHeight = 60;
constexpr int avatarSize = 35;

} // namespace

MenuUser::MenuUser(PeltoCore::PeltoUser *user, bool removable, bool selectable)
    : MenuOption(memberText(user), 12), user(user), removable(removable), selectable(selectable)
{
    leftMargin = 44;
}

// Runs while the base class is still being constructed, so it must not depend on any member of the
// row.
QString MenuUser::memberText(PeltoCore::PeltoUser *user)
{
    if (!user)
        return QString();
    const QString id = user->userId();
    const QString name = PeltoListHost::displayNameOf(user);
    // The ID is compared with displayName(), while the text shown comes from displayNameOf(). The
    // test for "pelto" ignores case.
    if (user->displayName() == id || id.compare(QLatin1String("pelto"), Qt::CaseInsensitive) == 0)
        return name;
    return name + QStringLiteral(" (") + id + QStringLiteral(")");
}

QSize MenuUser::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &)
{
    QSize size;
    if (selectable) {
        // paint starts the text at x 86 (16 + 22 + 35 + 13), so taking off 95 leaves 9 px free at
        // the right.
        size = layoutText(option.font, text(), &textLayout, cachedWidth - 95);
        size.setHeight(rowHeight);
        // A QRect made of two points includes both, hence the - 1 for a height of 60. A text 100
        // px wide gives x 24 to 178, which takes in the avatar drawn at x 38.
        hitRect = QRect(QPoint(2 * margin, margin / 2),
                        QPoint(2 * margin + size.width() + 54, rowHeight + margin / 2 - 1));
    } else {
        const QSize cancel = MenuDelegate::imageSize(MenuDelegate::cancelImage);
        size = layoutText(option.font, text(), &textLayout,
                          cachedWidth - leftMargin - rightMargin - 85 - cancel.width());
        size.setHeight(rowHeight);
        hitRect = QRect(cachedWidth - margin - 20, int(unsigned(rowHeight - cancel.height()) / 2),
                        cancel.width(), cancel.height());
    }
    storeSize(size);
    return size;
}

void MenuUser::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only removable rows have a separator, and the last row of the list goes without one.
    if (isHiddenRow() || !removable || !listWidget() || index.row() >= listWidget()->count() - 1)
        return;
    const QPen pen = painter->pen();
    painter->setPen(QColor(233, 232, 234));
    painter->drawLine(30, option.rect.bottom(), option.rect.right() - 24, option.rect.bottom());
    painter->setPen(pen);
}

void MenuUser::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    if (isHiddenRow())
        return;
    painter->save();
    const QRect r = option.rect;
    // With the stored height of 60 this is (60 - 28) / 2 = 16, which puts the avatar at x 38, y 16
    // of the row. It needs a size stored by sizeHint.
    const int v = int(unsigned(storedSize().height() - 28) / 2);
    const QPointF corner(r.x() + v + 22, r.y() + v);
    painter->setRenderHint(QPainter::Antialiasing);
    QImage *picture = user ? userPicture(user) : nullptr;
    if (picture && !picture->isNull()) {
        painter->drawImage(corner, circleCrop(picture->scaled(avatarSize, avatarSize, Qt::IgnoreAspectRatio,
                                                                Qt::FastTransformation)));
    } else {
        // Without a usable picture the avatar shows up to two initials at the same place and size.
        drawInitialsAvatar(painter, corner, initialsFromName(PeltoListHost::displayNameOf(user), 2), avatarSize,
                           false);
    }
    if (user && user->isStarred) {
        const QRect star(QPoint(qRound(corner.x() - 2), qRound(corner.y() - 2)),
                         MenuDelegate::imageSize(PeltoCore::PeltoUser::starImage()));
        PeltoCore::PeltoUser::starIcon().paint(painter, star, Qt::AlignHCenter | Qt::AlignVCenter);
    }
    if (user && user->isVerified()) {
        // The star overlaps the avatar's top left corner; the key sits 25 px down, near the bottom
        // of the 35 px avatar, so both can show at once.
        const QRect key(QPoint(qRound(corner.x() - 2), qRound(corner.y() + 25)),
                        MenuDelegate::imageSize(user->keyStatusImage()));
        user->keyStatusIcon().paint(painter, key, Qt::AlignHCenter | Qt::AlignVCenter);
    }
    if (removable)
        painter->drawImage(hitRect.translated(r.topLeft()), MenuDelegate::cancelImage);
    textLayout.draw(painter, QPointF(corner.x() + avatarSize + 13,
                                     r.y() + (rowHeight - textLayout.boundingRect().height()) / 2));
    painter->restore();
}
