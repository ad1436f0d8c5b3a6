#pragma once

// Base of every self-drawing list row. The row lays its texts out only when
// MenuDelegate asks for its size at a new viewport width (or after somebody
// reset `cachedWidth` to 0); painting draws the stored layouts and never
// measures. The size is kept in item data role 13 (Qt::SizeHintRole).
//
// Threads: GUI thread only.

#include <QListWidgetItem>
#include <QModelIndex>
#include <QSize>
#include <QStyleOptionViewItem>
#include <QTextLayout>

class QPainter;

class MenuOption : public QListWidgetItem
{
public:
    MenuOption(const QString &text, int margin);
    ~MenuOption() override;

    // Elides the text at the right to `width`, then lays it out as one line
    // of `cachedWidth`.
    virtual QSize layoutText(const QFont &font, const QString &text, QTextLayout *layout, int width);
    using QListWidgetItem::sizeHint;
    // Lays the row out for `cachedWidth`, stores the size in role 13 and
    // returns it. Hidden rows: (-1, -1).
    virtual QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index);
    virtual void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);
    virtual void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);

    bool isCurrentRow(const QModelIndex &index) const;
    // Hidden in its list.
    bool isHiddenRow() const;
    // The last size stored in role 13, or (-1, -1).
    QSize storedSize() const;
    void storeSize(const QSize &size);

    int margin;
    QTextLayout textLayout;
    int cachedWidth = 0;
    int leftMargin;
    int rightMargin;
    int kind = 1;
};
