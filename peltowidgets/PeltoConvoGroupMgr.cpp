/*
 * Lays out recipient chips and a search line in a grid and rebuilds that grid when a chip goes.
 * chipList holds the order; the grid cells and counters are derived from it, so removing a chip
 * empties the grid and places the remaining chips again. The search line is thrown away and made
 * anew whenever its cell changes. Keys are handled by a filter on the parent widget, which must
 * therefore not be null.
 */
#include "peltowidgets/PeltoConvoGroupMgr.h"

#include "peltowidgets/PeltoConvoGroupWidget.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace {
const QString chipSelector = QStringLiteral("recipient");
}

PeltoConvoGroupMgr::PeltoConvoGroupMgr(QWidget *parent, int maxMembers, int columns)
    : QGridLayout(parent)
    , maximumMembers(maxMembers)
    , columnCount(columns)
    , placeholder(tr("Search by Pelto ID, email, or phone"))
{
    // Loads the shared icon now; its result is kept in a function static, so later chips reuse it.
    PeltoConvoGroupWidget::removeIcon();
    reset(true);
    parent->installEventFilter(this);
}

PeltoConvoGroupMgr::~PeltoConvoGroupMgr()
{
    // The parent may be going away: remove what we made, make nothing new.
    if (QWidget *parent = parentWidget())
        parent->removeEventFilter(this);
    // A chip leaves this list before it is deleted elsewhere, so none is deleted twice. The input
    // pointer is a QPointer and is null if the line is already gone.
    qDeleteAll(chipList);
    chipList.clear();
    delete input;
}

bool PeltoConvoGroupMgr::addMember(const QString &name, const QString &id)
{
    // Tested before anything is touched. Duplicate ids are not refused here; a caller that wants
    // none asks contains() first.
    if (members >= maximumMembers)
        return false;
    // The new chip takes the cell where the line starts. deleteLater keeps the old line alive
    // until control returns to the event loop, so a call made from one of its own signals does not
    // destroy the sender.
    if (input) {
        removeWidget(input);
        input->deleteLater();
        input = nullptr;
    }
    auto *chip = new PeltoConvoGroupWidget(name, id, this, parentWidget(), chipWidth, chipHeight, chipSelector);
    placeChip(chip);
    chipList.append(chip);
    createInputLine();
    backspaceArmed = true;
    return true;
}

// Puts a chip into the next free cell, starting a new row when one is full,
// and counts it.
void PeltoConvoGroupMgr::placeChip(PeltoConvoGroupWidget *chip)
{
    // The wrap waits for the next chip: with 3 columns, the third chip leaves currentColumn at 3,
    // and the fourth goes to row 1, column 0.
    if (currentColumn >= columnCount) {
        ++currentRow;
        currentColumn = 0;
    }
    addWidget(chip, currentRow, currentColumn, Qt::AlignLeft);
    ++currentColumn;
    ++members;
}

void PeltoConvoGroupMgr::createInputLine()
{
    auto *line = new QLineEdit(parentWidget());
    connect(line, &QLineEdit::returnPressed, this, &PeltoConvoGroupMgr::signalReturnPressed);
    connect(line, &QLineEdit::textChanged, this, &PeltoConvoGroupMgr::signalTextChanged);
    if (currentColumn < columnCount) {
        inputRow = currentRow;
        inputColumn = currentColumn;
    } else {
        // The last row is full, but currentRow stays as it is; placeChip moves it when a chip
        // really needs the new row.
        inputRow = currentRow + 1;
        inputColumn = 0;
    }
    if (inputColumn == 0)
        line->setPlaceholderText(placeholder);
    // With 4 columns and one chip the span is 3, so the line is 3 * 84 = 252 px wide.
    const int span = columnCount - inputColumn;
    line->setFixedSize(span * chipWidth, chipHeight);
    line->setObjectName(QStringLiteral("convoToGrp"));
    if (span == 1)
        addWidget(line, inputRow, inputColumn);
    else
        addWidget(line, inputRow, inputColumn, 1, span);
    input = line;
    line->setFocus(Qt::OtherFocusReason);
}

bool PeltoConvoGroupMgr::contains(const QString &id) const
{
    for (const PeltoConvoGroupWidget *chip : chipList) {
        if (chip->memberId() == id)
            return true;
    }
    return false;
}

// With full false this only empties the grid and drops the line; the chips stay in chipList, and
// the caller must place them and create a line, as layOutAgain does.
void PeltoConvoGroupMgr::reset(bool full)
{
    members = 0;
    currentRow = currentColumn = 0;
    inputRow = inputColumn = 0;
    // takeAt gives up ownership of the layout item, so it is deleted here; the chip widget inside
    // it is not.
    while (QLayoutItem *item = takeAt(0))
        delete item;
    if (input) {
        input->deleteLater();
        input = nullptr;
    }
    setContentsMargins(0, 0, 0, 0);
    if (!full)
        return;
    for (PeltoConvoGroupWidget *chip : qAsConst(chipList))
        chip->deleteLater();
    chipList.clear();
    createInputLine();
}

void PeltoConvoGroupMgr::clear()
{
    reset(true);
}

void PeltoConvoGroupMgr::setSignalsBlocked(bool blocked)
{
    // Reaches only the line and chips that exist at the time of the call.
    blockSignals(blocked);
    if (input)
        input->blockSignals(blocked);
    for (PeltoConvoGroupWidget *chip : qAsConst(chipList))
        chip->blockSignals(blocked);
}

// The chip is hidden but not deleted: that is left to the caller, which needs the true result to
// know the chip was ours. The signal comes last, so a listener sees the new count and layout.
bool PeltoConvoGroupMgr::removeMember(PeltoConvoGroupWidget *chip)
{
    if (!chipList.removeOne(chip))
        return false;
    removeWidget(chip);
    chip->hide();
    layOutAgain();
    emit signalMemberRemoved();
    return true;
}

void PeltoConvoGroupMgr::layOutAgain()
{
    if (chipList.isEmpty()) {
        reset(true);
        return;
    }
    // This sets the member count to zero, and placeChip counts the chips again.
    reset(false);
    for (PeltoConvoGroupWidget *chip : qAsConst(chipList))
        placeChip(chip);
    createInputLine();
}

bool PeltoConvoGroupMgr::removeLastMember()
{
    if (chipList.isEmpty())
        return false;
    // currentColumn is one past the last chip: with 3 columns and 4 chips it is 1 in row 1, so the
    // chip is at column 0.
    const int row = currentColumn == 0 ? currentRow - 1 : currentRow;
    const int column = currentColumn == 0 ? columnCount - 1 : currentColumn - 1;
    QLayoutItem *item = itemAtPosition(row, column);
    auto *chip = item ? qobject_cast<PeltoConvoGroupWidget *>(item->widget()) : nullptr;
    if (!chip || !removeMember(chip))
        return false;
    chip->deleteLater();
    return true;
}

bool PeltoConvoGroupMgr::eventFilter(QObject *watched, QEvent *event)
{
    // Checked on every event of the parent, so text in the line disarms Backspace before the key
    // tests below.
    if (input && !input->text().isEmpty())
        backspaceArmed = false;
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            // The base filter runs before the reset, and its result is returned unchanged. The
            // signal follows the reset, so listeners find no chips.
            const bool result = QGridLayout::eventFilter(watched, event);
            if (input) {
                reset(true);
                backspaceArmed = true;
                emit signalEscapePressed();
            }
            return result;
        }
        if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && input && input->hasFocus()
            && input->text().isEmpty()) {
            // Deleting the last typed letter also ends in a key release on an empty line. That
            // release only arms; the next one removes a chip.
            if (backspaceArmed)
                removeLastMember();
            else
                backspaceArmed = true;
        }
        return QGridLayout::eventFilter(watched, event);
    }
    // These pass without touching the focus, so repainting or switching windows does not pull it
    // to the line. Other events reaching this point do.
    if (type == QEvent::Paint || type == QEvent::WindowActivate || type == QEvent::WindowDeactivate)
        return QGridLayout::eventFilter(watched, event);
    if (input)
        input->setFocus(Qt::OtherFocusReason);
    return QGridLayout::eventFilter(watched, event);
}
