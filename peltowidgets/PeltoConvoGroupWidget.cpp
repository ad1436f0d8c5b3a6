#include "peltowidgets/PeltoConvoGroupWidget.h"

#include "peltowidgets/PeltoConvoGroupMgr.h"
#include "peltowidgets/PeltoStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

const int iconSide = 8;
// Where the label's margin, border and padding put the pixmap's corner.
const QPoint pixmapOffset(8, 8);

QImage loadRemoveIcon()
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage icon;
    if (ratio > 1.0)
        icon = QImage(QStringLiteral(":/images/pelto_cancel_x@2x"));
    if (icon.isNull())
        icon = QImage(QStringLiteral(":/images/pelto_cancel_x"));
    const int pixels = int(iconSide * ratio);
    icon = icon.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    icon.setDevicePixelRatio(ratio);
    return icon;
}

} // namespace

const QImage &PeltoConvoGroupWidget::removeIcon()
{
    static const QImage icon = loadRemoveIcon();
    return icon;
}

PeltoConvoGroupWidget::PeltoConvoGroupWidget(const QString &name, const QString &id, PeltoConvoGroupMgr *manager,
                                             QWidget *parent, int width, int height, const QString &styleSelector)
    : PeltoLabel(parent, Qt::WindowFlags(), styleSelector)
    , id(id)
    , manager(manager)
{
    setFixedSize(width, height);
    // The look first: the name is drawn in the font the chip's block gives.
    const QString block = PeltoStyle::styleBlock(styleSelector);
    if (!block.isEmpty())
        setStyleSheet(block);
    ensurePolished();

    const QFontMetrics metrics(font());
    const QString elided = metrics.elidedText(name, Qt::ElideRight, width - 2 * iconSide - 8);
    const int textWidth = metrics.horizontalAdvance(elided);
    const int pixmapWidth = width - 2;
    const int pixmapHeight = qMax(metrics.height(), iconSide);

    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(pixmapWidth, pixmapHeight) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // Transparent around the name: the pixmap reaches past the label's
    // padding onto its rounded border, which must stay visible. The chip's
    // own background is the same grey.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const int textX = pixmapWidth / 2 - textWidth / 2 - 10;
    painter.drawText(QRect(textX, 0, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignTop, elided);
    removeRect = QRect(width - 2 * iconSide - 6, pixmapHeight / 2 - 2, iconSide, iconSide);
    painter.drawImage(removeRect, removeIcon());
    painter.end();
    setPixmap(pixmap);

    connect(this, &PeltoLabel::clicked, this, &PeltoConvoGroupWidget::slotRemoveTo);
}

void PeltoConvoGroupWidget::slotRemoveTo()
{
    if (manager && manager->removeMember(this))
        deleteLater();
}

void PeltoConvoGroupWidget::mousePressEvent(QMouseEvent *event)
{
    if (removeRect.contains(event->pos() - pixmapOffset))
        emit clicked();
    // Not PeltoLabel's handling, which reports every press.
    QLabel::mousePressEvent(event);
}
