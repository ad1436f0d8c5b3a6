#pragma once

// The painting delegate of the self-drawing lists: it hands sizing and
// painting to the rows (MenuOption) and keeps their sizes per viewport width.
// Its parent is the list widget it paints.
//
// Threads: GUI thread only.

#include <QImage>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

class QListWidget;
class QListWidgetItem;

class MenuDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MenuDelegate(QListWidget *list);
    ~MenuDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The row's stored size while the viewport width is the one it was laid
    // out for; otherwise the row is laid out again for the new width.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The row's size at the list's width with the options of the view's last
    // layout, measured again when `remeasure`.
    QSize rowSize(int row, bool remeasure) const;

    // Shared by every menu delegate; loaded again by each constructor.
    static QImage cancelImage;
    static QImage arrowImage;

    // A picture of the resources at the screen's density: the "@2x" file on
    // a high-density screen (device pixel ratio 2), else the file itself.
    static QImage loadRowImage(const QString &path);
    // The picture's size in layout pixels.
    static QSize imageSize(const QImage &image);
    // The first of the two resources that exists.
    static QString pluginOr(const QString &pluginPath, const QString &builtInPath);

protected:
    QListWidget *listOf() const;
    // The options the view last asked a size with.
    mutable QStyleOptionViewItem layoutOption;
    mutable bool hasLayoutOption = false;
    // The press gate of the menu delegates: presses reach the list only
    // inside the hit area of a row of the delegate's row class (`hitArea`
    // answers false for other rows), and moves and releases follow the press.
    bool filterPress(QEvent *event, QListWidgetItem *&pressedRow,
                     const std::function<bool(QListWidgetItem *, QRect *)> &hitArea);
};
