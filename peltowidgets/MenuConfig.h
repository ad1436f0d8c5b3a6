#pragma once

// A row of the settings menu: a section header (kind 0) or an option with a
// forward arrow (kind 1). GUI thread only.

#include "peltowidgets/MenuOption.h"

#include <QRect>

class MenuConfig : public MenuOption
{
public:
    MenuConfig(const QString &text, bool separator);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    void setHighlighted(bool on) { highlighted = on; }

    bool highlighted = false;
    bool separator;
    QRect arrowRect;
};
