#pragma once

// A linked phone number or e-mail address on the ID-connections page, with a
// cancel icon and, until the link is confirmed, "awaiting confirmation".
// GUI thread only.

#include "peltowidgets/MenuOption.h"

#include <QRect>

class PeltoLinkedId;

class MenuIDConnection : public MenuOption
{
public:
    // The row keeps the record without reading it; `confirmed` is the
    // record's confirmed flag.
    MenuIDConnection(PeltoLinkedId *connection, const QString &text, bool confirmed);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    QRect cancelRect;
    PeltoLinkedId *connection; // not owned
    QTextLayout pendingLayout;
    bool confirmed;
};
