/*
 * Passes the parent on to QListWidget and adds nothing else.
 */
#include "peltowidgets/MenuListWidget.h"

MenuListWidget::MenuListWidget(QWidget *parent)
    : QListWidget(parent)
{
}
