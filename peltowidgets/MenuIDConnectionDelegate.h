#pragma once

// Delegate of the ID-connections lists: only a press on a row's cancel icon
// reaches the list. GUI thread only.

#include "peltowidgets/MenuDelegate.h"

class MenuIDConnectionDelegate : public MenuDelegate
{
    Q_OBJECT
public:
    explicit MenuIDConnectionDelegate(QListWidget *list);

    bool eventFilter(QObject *watched, QEvent *event) override;

    QListWidgetItem *pressedRow = nullptr;
    QListWidget *list;
};
