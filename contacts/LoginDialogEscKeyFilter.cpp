/*
 * Puts one event filter on a whole tree of widgets: watch() descends through the existing child
 * widgets, and eventFilter() calls it again for widgets added later, so Escape closes the target
 * wherever the focus is.
 */
#include "contacts/LoginDialogEscKeyFilter.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QWidget>

LoginDialogEscKeyFilter::LoginDialogEscKeyFilter(QWidget *toClose)
    : QObject(nullptr)
    , widget(toClose)
{
}

void LoginDialogEscKeyFilter::watch(QObject *object)
{
    if (!object)
        return;
    // Keeps the filter installed once, even if the object is watched again.
    object->removeEventFilter(this);
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType())
            watch(child);
    }
}

bool LoginDialogEscKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child && child->isWidgetType())
            watch(child);
    } else if (event->type() == QEvent::KeyPress
               && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && widget) {
        // The guarded pointer is null once the widget is destroyed, so a late key press does
        // nothing.
        widget->close();
    }
    return QObject::eventFilter(watched, event);
}
