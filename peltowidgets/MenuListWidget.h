#pragma once

#include <QListWidget>

// The list class the ID-connections page promotes for its phone and e-mail
// lists; plain QListWidget behaviour. GUI thread only.
class MenuListWidget : public QListWidget
{
public:
    explicit MenuListWidget(QWidget *parent = nullptr);
};
