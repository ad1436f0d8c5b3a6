/*
 * Sets up the base box without input fields, 420 px wide.
 */
#include "peltowidgets/peltoOKMessageBox.h"

peltoOKMessageBox::peltoOKMessageBox(QWidget *parent)
    : peltoMessageBox(parent, 0, 420)
{
    addButton(QStringLiteral("OK"), 0);
}
