/*
 * Limits presses in the device list's viewport: eventFilter gives filterPress a lookup that
 * reports the hitRect of a MenuDevice row and answers false for other rows.
 */
#include "peltowidgets/MenuDeviceDelegate.h"

#include "peltowidgets/MenuDevice.h"

#include <QListWidget>

MenuDeviceDelegate::MenuDeviceDelegate(QListWidget *list)
    : MenuDelegate(list), list(list)
{
    if (list)
        list->viewport()->installEventFilter(this);
}

bool MenuDeviceDelegate::eventFilter(QObject *, QEvent *event)
{
    return filterPress(event, pressedRow, [](QListWidgetItem *item, QRect *area) {
        auto *row = dynamic_cast<MenuDevice *>(item);
        if (row)
            *area = row->hitRect;
        return row != nullptr;
    });
}
