/*
 * Limits presses in a user list's viewport: eventFilter gives filterPress a lookup that reports
 * the hitRect of a MenuUser row and answers false for other rows.
 */
#include "peltowidgets/MenuUserDelegate.h"

#include "peltowidgets/MenuUser.h"

#include <QListWidget>

MenuUserDelegate::MenuUserDelegate(QListWidget *list)
    : MenuDelegate(list), list(list)
{
    if (list)
        list->viewport()->installEventFilter(this);
}

bool MenuUserDelegate::eventFilter(QObject *, QEvent *event)
{
    return filterPress(event, pressedRow, [](QListWidgetItem *item, QRect *area) {
        auto *row = dynamic_cast<MenuUser *>(item);
        if (row)
            *area = row->hitRect;
        return row != nullptr;
    });
}
