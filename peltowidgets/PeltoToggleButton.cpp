/*
 * Draws a two-state switch and locks it between a user's flip and the program's answer. A click
 * reaches nextCheckState, which flips and disables; a later setChecked reaches checkStateSet,
 * which enables it again.
 */
#include "peltowidgets/PeltoToggleButton.h"

#include <QPainter>

#include "peltowidgets/PeltoDrawing.h"

PeltoToggleButton::PeltoToggleButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(false);
    setPixmaps(true, loadHiDpiPixmap(QStringLiteral(":/images/pelto_off_autologin")),
               loadHiDpiPixmap(QStringLiteral(":/images/pelto_disabled_large")));
    setPixmaps(false, loadHiDpiPixmap(QStringLiteral(":/images/pelto_on_autologin")),
               loadHiDpiPixmap(QStringLiteral(":/images/pelto_on_disabled")));
}

void PeltoToggleButton::setPixmaps(bool forUnchecked, const QPixmap &enabled, const QPixmap &disabled)
{
    if (forUnchecked) {
        offPixmap = enabled;
        offDisabledPixmap = disabled;
    } else {
        onPixmap = enabled;
        onDisabledPixmap = disabled;
    }
    update();
}

// The unchecked picture alone sets the size; without one the hint is an invalid size.
QSize PeltoToggleButton::sizeHint() const
{
    // Logical size: a @2x picture covers the same area as its 1x form.
    return offPixmap.isNull() ? QSize() : offPixmap.size() / offPixmap.devicePixelRatio();
}

void PeltoToggleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool enabled = isEnabled();
    if (isChecked())
        painter.drawPixmap(0, 0, enabled ? onPixmap : onDisabledPixmap);
    else
        painter.drawPixmap(0, 0, enabled ? offPixmap : offDisabledPixmap);
}

void PeltoToggleButton::nextCheckState()
{
    setChecked(!isChecked());
    // Locking comes last: setChecked emits toggled before it returns, so an answer given inside a
    // toggled handler would be locked again here.
    setEnabled(false);
}

void PeltoToggleButton::checkStateSet()
{
    // Qt also calls this when setChecked repeats the present state, so confirming the flip unlocks
    // the button as well as reverting it does.
    setEnabled(true);
}
