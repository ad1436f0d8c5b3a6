/*
 * Ties the keyboard focus to show, hide and change events. The base class handles the event first,
 * then the focus is taken or dropped according to the state the widget has by then.
 */
#include "peltowidgets/PeltoMessageEntryWidget.h"

#include <QEvent>

PeltoMessageEntryWidget::PeltoMessageEntryWidget(QWidget *parent)
    : QTextEdit(parent)
{
}

void PeltoMessageEntryWidget::showEvent(QShowEvent *event)
{
    QTextEdit::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void PeltoMessageEntryWidget::hideEvent(QHideEvent *event)
{
    QTextEdit::hideEvent(event);
    clearFocus();
}

void PeltoMessageEntryWidget::changeEvent(QEvent *event)
{
    // The text edit still sees every change, so font and palette changes
    // reach the document.
    QTextEdit::changeEvent(event);
    // Change types without a case below, such as a font change, leave this true and so request the
    // focus too.
    bool take = true;
    switch (event->type()) {
    case QEvent::ActivationChange:
        take = isActiveWindow();
        break;
    case QEvent::WindowStateChange:
        take = !(window()->windowState() & Qt::WindowMinimized);
        break;
    case QEvent::EnabledChange:
        take = isEnabled();
        break;
    default:
        break;
    }
    if (take)
        setFocus(Qt::OtherFocusReason);
    else
        clearFocus();
}
