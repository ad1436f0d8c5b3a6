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
    if (hoverLooksOn()) {
        savedStyleSheet = styleSheet();
        const QString hover = PeltoStyle::styleBlock(objectName() + QStringLiteral("#hover"));
        if (!hover.isEmpty())
            setStyleSheet(hover);
    }
    QToolButton::enterEvent(event);
}

void PeltoToolButton::leaveEvent(QEvent *event)
{
    if (hoverLooksOn() && !savedStyleSheet.isEmpty()) {
        const QString hover = PeltoStyle::styleBlock(objectName() + QStringLiteral("#hover"));
        if (styleSheet() == hover)
            setStyleSheet(savedStyleSheet);
    }
    QToolButton::leaveEvent(event);
}
