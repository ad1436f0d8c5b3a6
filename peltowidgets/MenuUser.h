#pragma once

// A user row of the new-conversation page (selectable) or of the block list
// (removable, with a cancel icon). Every row is 60 px high. GUI thread only.

#include "peltowidgets/MenuOption.h"

#include <QRect>

namespace PeltoCore {
class PeltoUser;
}

class MenuUser : public MenuOption
{
public:
    MenuUser(PeltoCore::PeltoUser *user, bool removable, bool selectable);

    // The display name, followed by " (ID)" when it differs from the ID;
    // never for the support user "pelto".
    static QString memberText(PeltoCore::PeltoUser *user);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    PeltoCore::PeltoUser *user; // not owned
    bool removable;
    bool selectable;
    // Where a press reaches the list, relative to the row.
    QRect hitRect;
};
