/*
 * Rewrites the frame's style sheet when the watched field gains focus (2 px border) or loses it (1
 * px).
 */
#include "session/ChgPwdTextEventFilter.h"

#include <QEvent>
#include <QFrame>

ChgPwdTextEventFilter::ChgPwdTextEventFilter(QFrame *frame, const QString &selector, QObject *parent)
    : QObject(parent), frame(frame), selector(selector)
{
}

bool ChgPwdTextEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        frame->setStyleSheet(selector + QStringLiteral("{border: 2px solid #dbdbdb;}"));
    else if (event->type() == QEvent::FocusOut)
        frame->setStyleSheet(selector + QStringLiteral("{border: 1px solid #dbdbdb;}"));
    // The base returns false, so the field still handles its own focus event.
    return QObject::eventFilter(watched, event);
}
