/*
 * Lays out, orders and draws one row of the device list. sizeHint builds both text layouts and the
 * icon rectangle from cachedWidth, and paint draws only what was stored, so a row has to be
 * measured before it is painted. hitRect is relative to the row's top left corner; it serves both
 * for drawing the icon and as the press area that the list's delegate reads.
 */
#include "peltowidgets/MenuDevice.h"

#include "peltowidgets/MenuDelegate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QListWidget>
#include <QPainter>

// In the initialisers `device` means the parameter, while the member of that name points into this
// very object, at record.
MenuDevice::MenuDevice(const PeltoCore::PeltoDevice *device, const QString &name, const QString &detail,
                       qint32 lastLogin, const QString &appId, bool thisDevice)
    : MenuOption(name + deviceSuffix(detail), 20), record(device ? *device : PeltoCore::PeltoDevice()),
      device(device ? &record : nullptr), thisDevice(thisDevice), lastLogin(lastLogin), appId(appId)
{
}

QString MenuDevice::deviceSuffix(const QString &text)
{
    if (text.length() == 64)
        return QStringLiteral("...");
    return QStringLiteral(" (") + text + QStringLiteral(")");
}

// The last login is written out in full, date and local time
// ("Tue Nov 14 22:13:20 2023"), not in the relative form of the lists.
QString MenuDevice::loginText() const
{
    if (thisDevice)
        return QCoreApplication::translate("MenuDevice", "This install");
    // Widened before the multiplication: 1700000000 seconds times 1000 does not fit into 32 bits.
    return QCoreApplication::translate("MenuDevice", "Last Login: ")
           + QDateTime::fromMSecsSinceEpoch(qint64(lastLogin) * 1000).toString(Qt::TextDate);
}

// A strict order: in the page's descending sort this install comes first,
// then the later logins; equal logins by app ID.
bool MenuDevice::operator<(const QListWidgetItem &other) const
{
    const auto *o = dynamic_cast<const MenuDevice *>(&other);
    if (!o)
        return QListWidgetItem::operator<(other);
    // When only the other row is this install, this row is the smaller one and so comes later in a
    // descending sort.
    if (thisDevice != o->thisDevice)
        return o->thisDevice;
    if (lastLogin != o->lastLogin)
        return lastLogin < o->lastLogin;
    // Turned round so that equal logins show their app IDs in ascending order: "B" counts as less
    // than "A", and the descending sort puts "A" first.
    return appId > o->appId;
}

QSize MenuDevice::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &)
{
    const QSize cancel = MenuDelegate::imageSize(MenuDelegate::cancelImage);
    const int width = cachedWidth - leftMargin - rightMargin - cancel.width() - 10;
    QSize size = layoutText(option.font, text(), &textLayout, width);
    size.rheight() += 2 * margin;
    QFont small = option.font;
    small.setPointSize(12);
    // The height of this line is not added. A name line of 16 px gives 16 + 2 * 20 + 4 = 60, and
    // paint sets the second line at y 35 within that.
    layoutText(small, loginText(), &loginLayout, width);
    size.rheight() += 4;
    storeSize(size);
    hitRect = QRect(cachedWidth - margin - 20, (size.height() - cancel.height()) / 2, cancel.width(),
                    cancel.height());
    return size;
}

void MenuDevice::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (isHiddenRow() || !listWidget() || index.row() >= listWidget()->count() - 1)
        return;
    const QPen pen = painter->pen();
    painter->setPen(QColor(233, 232, 234));
    painter->drawLine(option.rect.x() + 12, option.rect.bottom(), option.rect.right() - 25, option.rect.bottom());
    painter->setPen(pen);
}

void MenuDevice::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    if (isHiddenRow())
        return;
    painter->save();
    const QRect r = option.rect;
    textLayout.draw(painter, QPointF(r.x() + 12, r.y() + 14));
    painter->setPen(Qt::darkGray);
    loginLayout.draw(painter, QPointF(r.x() + 12, r.y() + 14 + 21));
    painter->drawImage(hitRect.translated(r.topLeft()), MenuDelegate::cancelImage);
    painter->restore();
}
