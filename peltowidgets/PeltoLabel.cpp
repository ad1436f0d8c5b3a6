/*
 * Switches the label's own style sheet between blocks that PeltoStyle cuts from the application
 * sheet. The constructors just store the selector; its block is installed by the setters and again
 * on leave, which undoes the hover block put in on enter.
 */
#include "peltowidgets/PeltoLabel.h"

#include "peltowidgets/PeltoStyle.h"

namespace {
const QString recipientSelector = QStringLiteral("QLabel#recipient");
}

PeltoLabel::PeltoLabel(QWidget *parent, Qt::WindowFlags f, const QString &selector)
    : QLabel(parent, f)
    , selector(selector)
{
    setMouseTracking(true);
}

PeltoLabel::PeltoLabel(const QString &text, QWidget *parent, const QString &selector)
    : QLabel(text, parent)
    , selector(selector)
{
}

void PeltoLabel::setStyleSelector(const QString &newSelector)
{
    selector = newSelector;
    installSelectorBlock();
}

void PeltoLabel::setTextStyled(const QString &text)
{
    setText(text);
    installSelectorBlock();
}

void PeltoLabel::installSelectorBlock()
{
    // An empty selector keeps the current sheet. A selector with no block yields empty text, which
    // clears the label's own sheet.
    if (!selector.isEmpty())
        setStyleSheet(PeltoStyle::styleBlock(selector));
}

void PeltoLabel::mousePressEvent(QMouseEvent *event)
{
    emit clicked();
    QLabel::mousePressEvent(event);
}

void PeltoLabel::enterEvent(QEvent *event)
{
    if (selector == recipientSelector)
        setStyleSheet(PeltoStyle::styleBlock(selector + QStringLiteral(":hover")));
    QLabel::enterEvent(event);
}

void PeltoLabel::leaveEvent(QEvent *event)
{
    installSelectorBlock();
    QLabel::leaveEvent(event);
}
