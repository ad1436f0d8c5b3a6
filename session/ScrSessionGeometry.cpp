// Built with window collapse, expand and geometry.
// Narrowing the window to its conversation column and back, the short
// history of normal sizes and positions that undoes stray changes before a
// collapse, and the saved geometry applied when the screen is placed.

#include "session/ScrSession.h"

#include "forms/ui_ScrSession.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace {

// trackWindowGeometry() leaves out sizes of this width, so the narrow window does not enter the
// history as a normal size; collapse() takes its own width from lvConvos.
constexpr int CollapsedWidth = 225;

// CustomizeWindowHint drops the default title bar buttons, leaving those listed; maximise is
// absent here and expand() adds it.
const Qt::WindowFlags collapsedFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                       | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint
                                       | Qt::WindowCloseButtonHint;

// Keeps the newest two entries: [A, B, C] becomes [B, C]. trackWindowGeometry() trims before it
// appends, so a history can hold three in between.
template <typename T> void trimFront(QList<T> &history)
{
    while (history.size() > 2)
        history.removeFirst();
}

} // namespace

void ScrSession::contentStackHandleCollapseButtonSlot()
{
    if (expanded)
        collapse();
    else
        expand();
}

void ScrSession::collapse()
{
    if (!expanded)
        return;
    // Goes back to the last recorded place and size first, so that expandedWidth below takes that
    // width.
    if (!positionHistory.isEmpty() && !sizeHistory.isEmpty()) {
        move(positionHistory.last());
        resize(sizeHistory.last());
        trimFront(positionHistory);
        trimFront(sizeHistory);
    }
    setUpdatesEnabled(false);
    ui->contentStack->hide();
    ui->collapseButton->setIcon(QIcon(QStringLiteral(":/hidpi/expand_arrow.png")));
    // From here trackWindowGeometry() returns before recording, so the narrowing below stays out
    // of the histories.
    expanded = false;
    // Read before the limits below squeeze the window. While maximised, the earlier value is kept.
    if (!maximised)
        expandedWidth = width();
    // Changing the flags hides the window, hence the show() that follows.
    setWindowFlags(collapsedFlags);
    show();
    setMinimumWidth(ui->lvConvos->minimumWidth());
    setMaximumWidth(ui->lvConvos->maximumWidth());
    resize(ui->lvConvos->minimumWidth(), height());
    raise();
    setUpdatesEnabled(true);
}

void ScrSession::expand()
{
    if (expanded)
        return;
    showNormal();
    setUpdatesEnabled(false);
    // Never wider than the screen can show.
    setMinimumWidth(qMin(minimumWidthLimit, availableArea().width()));
    // The collapsed maximum must be lifted before the resize below, or it would clamp the width.
    setMaximumWidth(maximumWidthLimit);
    expanded = true;
    ui->collapseButton->setIcon(QIcon(QStringLiteral(":/hidpi/contract_arrow.png")));
    ui->contentStack->show();
    if (maximised)
        resize(QApplication::desktop()->availableGeometry(QApplication::desktop()->primaryScreen()).size());
    else
        resize(expandedWidth, height());
    setWindowFlags(collapsedFlags | Qt::WindowMaximizeButtonHint);
    show();
    raise();
    setUpdatesEnabled(true);
}

void ScrSession::setSavedGeometry(const QRect &rect)
{
    savedGeometry = rect;
}

void ScrSession::adoptGeometry(peltoScreen *previous)
{
    // A default QRect has right() one less than left() and fails this test, so without a saved
    // geometry the base class places the screen. A saved one is used once and then cleared.
    if (savedGeometry.right() >= savedGeometry.left() && savedGeometry.bottom() >= savedGeometry.top()) {
        setGeometry(savedGeometry);
        savedGeometry = QRect();
        return;
    }
    peltoScreen::adoptGeometry(previous);
}

void ScrSession::followConvoViewport()
{
    QWidget *viewport = ui->lvConvos->viewport();
    overlay->setMinimumSize(viewport->size());
    overlay->setMaximumSize(viewport->size());
    overlay->move(viewport->pos());
}

void ScrSession::trackWindowGeometry(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowStateChange) {
        auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // Leaving the maximised state clears the flag, whatever the new state is.
        if (change->oldState() & Qt::WindowMaximized)
            maximised = false;
        else
            maximised = (windowState() & Qt::WindowMaximized) != 0;
        return;
    }
    if (type == QEvent::Resize && watched == ui->audioSlider && popup) {
        popup->setMinimumSize(ui->audioSlider->width(), ui->audioSlider->height() + 6);
        popup->setMaximumSize(ui->audioSlider->width(), ui->audioSlider->height() + 6);
    }
    // A hidden window has no normal size or place to return to.
    if (isMaximized() || !expanded || !isVisible())
        return;
    const QSize current = size();
    if (sizeHistory.isEmpty()) {
        if (current.width() != CollapsedWidth)
            sizeHistory.append(current);
    } else {
        trimFront(sizeHistory);
        const int desktopWidth = QApplication::desktop()->screenGeometry(-1).width();
        // Repeats, the collapsed width and a width that fills the desktop are not recorded as
        // normal sizes.
        if (current != sizeHistory.last() && current.width() != CollapsedWidth && current.width() != desktopWidth)
            sizeHistory.append(current);
    }
    const QPoint position = pos();
    // A window at or beyond the left or top edge is not recorded: (0, 40) is skipped, (1, 40) is
    // kept.
    const bool placed = position.x() >= 1 && position.y() >= 1;
    if (positionHistory.isEmpty()) {
        if (placed)
            positionHistory.append(position);
    } else {
        trimFront(positionHistory);
        if (position != positionHistory.last() && placed)
            positionHistory.append(position);
    }
}
