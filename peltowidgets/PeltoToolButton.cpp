/*
 * Installs style blocks found by PeltoStyle and, for one selector, swaps in a hover block while
 * the pointer is inside. Enter saves the current sheet and sets the flag; leave clears the flag
 * and puts the saved sheet back if the hover block is still installed.
 */
#include "peltowidgets/PeltoToolButton.h"

#include "peltowidgets/PeltoStyle.h"

namespace {
const QString editFriendSelector = QStringLiteral("QToolButton#editFriendButton");
}

PeltoToolButton::PeltoToolButton(QWidget *parent, const QString &selector)
    : QToolButton(parent)
{
    setStyleSelector(selector);
}

void PeltoToolButton::setStyleSelector(const QString &newSelector)
{
    selector = newSelector;
    if (selector.isEmpty())
        return;
    const QString block = PeltoStyle::styleBlock(selector);
    if (!block.isEmpty())
        setStyleSheet(block);
}

// Replaces the sheet that leaving restores; the next hover that finds a block overwrites it.
void PeltoToolButton::setSavedStyleSheet(const QString &styleSheet)
{
    savedStyleSheet = styleSheet;
}

bool PeltoToolButton::hoverLooksOn() const
{
    return selector == editFriendSelector;
}

void PeltoToolButton::enterEvent(QEvent *event)
{
    // Without the flag test a second enter would save the hover sheet as the look to restore.
    if (hoverLooksOn() && !hoverShown) {
        const QString hover = PeltoStyle::styleBlock(objectName() + QStringLiteral("#hover"));
        if (!hover.isEmpty()) {
            // Must be read before the next line replaces it.
            savedStyleSheet = styleSheet();
            setStyleSheet(hover);
            hoverShown = true;
        }
    }
    QToolButton::enterEvent(event);
}

void PeltoToolButton::leaveEvent(QEvent *event)
{
    // The look from before the hover comes back even when it was no sheet
    // at all; a look the owner set meanwhile stays.
    if (hoverShown) {
        hoverShown = false;
        const QString hover = PeltoStyle::styleBlock(objectName() + QStringLiteral("#hover"));
        if (styleSheet() == hover)
            setStyleSheet(savedStyleSheet);
    }
    QToolButton::leaveEvent(event);
}
