#include "peltowidgets/MenuDelegate.h"

#include "peltowidgets/MenuOption.h"

#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMouseEvent>

QImage MenuDelegate::cancelImage;
QImage MenuDelegate::arrowImage;

MenuDelegate::MenuDelegate(QListWidget *list)
    : QStyledItemDelegate(list)
{
    const bool pluginArrow = QFile::exists(QStringLiteral(":/plugin/nav_fwdarrow_gray.png"));
    cancelImage = loadRowImage(pluginArrow ? QStringLiteral(":/plugin/pelto_nav_cancel_14")
                                           : QStringLiteral(":/hidpi/x_image"));
    arrowImage = loadRowImage(pluginArrow ? QStringLiteral(":/plugin/nav_fwdarrow_gray.png")
                                          : QStringLiteral(":/hidpi/nav_fwdarrow_gray.png"));
}

MenuDelegate::~MenuDelegate() = default;

QListWidget *MenuDelegate::listOf() const
{
    return qobject_cast<QListWidget *>(parent());
}

void MenuDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QListWidget *list = listOf();
    auto *row = list ? dynamic_cast<MenuOption *>(list->item(index.row())) : nullptr;
    if (!row || row->isHiddenRow())
        return;
    row->paintBackground(painter, option, index);
    row->paint(painter, option, index);
}

QSize MenuDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QListWidget *list = listOf();
    auto *row = list ? dynamic_cast<MenuOption *>(list->item(index.row())) : nullptr;
    if (!row)
        return QStyledItemDelegate::sizeHint(option, index);
    // Rows measure with the font; a copy only when it changed.
    if (!hasLayoutOption || layoutOption.font != option.font) {
        layoutOption = option;
        hasLayoutOption = true;
    }
    const int width = list->viewport()->rect().width();
    if (width == row->cachedWidth)
        return row->storedSize();
    row->cachedWidth = width;
    return row->sizeHint(option, index);
}

QSize MenuDelegate::rowSize(int row, bool remeasure) const
{
    QListWidget *list = listOf();
    auto *item = list ? dynamic_cast<MenuOption *>(list->item(row)) : nullptr;
    if (!item)
        return QSize(-1, -1);
    if (remeasure)
        item->cachedWidth = 0;
    QStyleOptionViewItem option = layoutOption;
    if (!hasLayoutOption) {
        option.initFrom(list);
        option.font = list->font();
    }
    return sizeHint(option, list->model()->index(row, 0));
}

QString MenuDelegate::pluginOr(const QString &pluginPath, const QString &builtInPath)
{
    return QFile::exists(pluginPath) ? pluginPath : builtInPath;
}

QImage MenuDelegate::loadRowImage(const QString &path)
{
    QImage image;
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QString dense = path;
        const int dot = dense.lastIndexOf(QLatin1Char('.'));
        if (dot > dense.lastIndexOf(QLatin1Char('/')))
            dense.insert(dot, QStringLiteral("@2x"));
        else
            dense.append(QStringLiteral("@2x"));
        if (image.load(dense)) {
            image.setDevicePixelRatio(2.0);
            return image;
        }
    }
    image.load(path);
    return image;
}

QSize MenuDelegate::imageSize(const QImage &image)
{
    if (image.isNull())
        return QSize(0, 0);
    return (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
}

bool MenuDelegate::filterPress(QEvent *event, QListWidgetItem *&pressedRow,
                               const std::function<bool(QListWidgetItem *, QRect *)> &hitArea)
{
    QListWidget *list = listOf();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const QPoint pos = static_cast<QMouseEvent *>(event)->localPos().toPoint();
        QListWidgetItem *row = list ? list->itemAt(pos) : nullptr;
        QRect area;
        pressedRow = row && hitArea(row, &area) ? row : nullptr;
        if (!pressedRow)
            return false;
        if (area.contains(pos - list->visualItemRect(row).topLeft()))
            return false;
        pressedRow = nullptr;
        event->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!pressedRow) {
            event->accept();
            return true;
        }
        pressedRow = nullptr;
        return false;
    case QEvent::MouseMove:
    case QEvent::MouseTrackingChange:
        if (pressedRow)
            return false;
        event->accept();
        return true;
    default:
        return false;
    }
}
