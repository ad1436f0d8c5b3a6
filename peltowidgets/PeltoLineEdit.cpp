/*
 * Adds a nickname mode to a line edit, in which the look, the length limit and the width are
 * managed here. setMode installs the style and the width bounds; from then on a text change refits
 * the width, and the pointer entering or leaving swaps the style block. In other modes the
 * handlers skip the nickname steps.
 */
#include "peltowidgets/PeltoLineEdit.h"

#include "peltowidgets/PeltoStyle.h"

#include <QFontMetrics>

namespace {
const QString nicknameSelector = QStringLiteral("PeltoLineEdit#NickNameEdit");
const QString nicknameHoverSelector = QStringLiteral("PeltoLineEdit#NickNameEdit#hover");
const int nicknameMode = 1;
const int nicknameMaxLength = 150;
const int widthPadding = 15;
}

PeltoLineEdit::PeltoLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &PeltoLineEdit::textChangedSlot);
}

PeltoLineEdit::PeltoLineEdit(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    connect(this, &QLineEdit::textChanged, this, &PeltoLineEdit::textChangedSlot);
}

void PeltoLineEdit::installBlock(const QString &selector)
{
    const QString block = PeltoStyle::styleBlock(selector);
    // A selector missing from the sheet keeps the present look; installing empty text would wipe
    // it.
    if (!block.isEmpty())
        setStyleSheet(block);
}

void PeltoLineEdit::setMode(int mode)
{
    editMode = mode;
    if (mode != nicknameMode)
        return;
    installBlock(nicknameSelector);
    minimumTextWidth = 200;
    maximumTextWidth = 600;
    setMaxLength(nicknameMaxLength);
}

void PeltoLineEdit::textChangedSlot()
{
    if (editMode != nicknameMode)
        return;
    // Measured in the font the nickname style gives the field.
    ensurePolished();
    const int textWidth = QFontMetrics(font()).boundingRect(text()).width();
    // Text 300 px wide gives 315; 100 px is raised to 200 and gives 215; 900 px is cut to 600 and
    // gives 615.
    setFixedWidth(qBound(minimumTextWidth, textWidth, maximumTextWidth) + widthPadding);
}

void PeltoLineEdit::enterEvent(QEvent *event)
{
    if (editMode == nicknameMode) {
        installBlock(nicknameHoverSelector);
        setCursor(Qt::IBeamCursor);
    }
    emit signalTextChangeBegin();
    QLineEdit::enterEvent(event);
}

void PeltoLineEdit::leaveEvent(QEvent *event)
{
    // A focused nickname field keeps its hover border while it is edited.
    if (editMode == nicknameMode && !hasFocus())
        installBlock(nicknameSelector);
    QLineEdit::leaveEvent(event);
}
