#pragma once

// Delegate of the account page's device list: only a press on a row's cancel
// icon reaches the list. GUI thread only.

#include "peltowidgets/MenuDelegate.h"

class MenuDeviceDelegate : public MenuDelegate
{
    Q_OBJECT
public:
    explicit MenuDeviceDelegate(QListWidget *list);

    bool eventFilter(QObject *watched, QEvent *event) override;

    QListWidgetItem *pressedRow = nullptr;
    QListWidget *list;
};
