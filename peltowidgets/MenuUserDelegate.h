#pragma once

// Delegate of the user lists of the new-conversation page and the block list:
// a press reaches the list only on a row's hit area (avatar and text of a
// selectable row, the cancel icon of a removable one). GUI thread only.

#include "peltowidgets/MenuDelegate.h"

class MenuUser;

class MenuUserDelegate : public MenuDelegate
{
    Q_OBJECT
public:
    explicit MenuUserDelegate(QListWidget *list);

    bool eventFilter(QObject *watched, QEvent *event) override;

    QListWidgetItem *pressedRow = nullptr;
    QListWidget *list;
};
