/*
 * Restyles the parent frame, not the watched widget, on focus changes, by replacing the frame's
 * whole style sheet with a single rule built from selector.
 */
#include "mainwindow/FrameFocusEventFilter.h"

#include <QEvent>
#include <QWidget>

bool FrameFocusEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *frame = qobject_cast<QWidget *>(parent());
    if (frame && event->type() == QEvent::FocusIn)
        frame->setStyleSheet(selector + QStringLiteral("{ border: 2px solid #b8b8b8; }"));
    else if (frame && event->type() == QEvent::FocusOut)
        frame->setStyleSheet(selector + QStringLiteral("{ border: 1px solid #dcdcdc; }"));
    return QObject::eventFilter(watched, event);
}
