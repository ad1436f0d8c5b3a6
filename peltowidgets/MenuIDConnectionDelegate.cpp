/*
 * Limits presses in an ID-connections list's viewport: eventFilter gives filterPress a lookup that
 * reports the cancelRect of a MenuIDConnection row and answers false for other rows.
 */
#include "peltowidgets/MenuIDConnectionDelegate.h"

#include "peltowidgets/MenuIDConnection.h"

#include <QListWidget>

MenuIDConnectionDelegate::MenuIDConnectionDelegate(QListWidget *list)
    : MenuDelegate(list), list(list)
{
    if (list)
        list->viewport()->installEventFilter(this);
}

bool MenuIDConnectionDelegate::eventFilter(QObject *, QEvent *event)
{
    return filterPress(event, pressedRow, [](QListWidgetItem *item, QRect *area) {
        auto *row = dynamic_cast<MenuIDConnection *>(item);
        if (row)
            *area = row->cancelRect;
        return row != nullptr;
    });
}
