/*
 * Converts between slider positions and destruct times through PeltoUtil's step table. Two values
 * are kept apart: the slider's position, and `seconds`, the account's default as last set from
 * outside. The user's moves go out by signal, while the page's own slider changes are silent.
 */
#include "session/PeltoDefaultDestructionPage.h"

#include "forms/ui_PeltoDefaultDestructionPage.h"
#include "app/PeltoUtil.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>
#include <QSignalBlocker>

PeltoDefaultDestructionPage::PeltoDefaultDestructionPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoDefaultDestructionPage)
{
    ui->setupUi(contentFrame);
    // The slider picks a position in the table of destruct-time steps.
    ui->destructorSlider->setMaximum(PeltoUtil::destructTimerStepCount - 1);
    header()->setTitle(tr("Default destruction"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoDefaultDestructionPage::signalBack);
    // Connected after the range is set, so a value adjusted by setMaximum() is not reported as a
    // choice.
    connect(ui->destructorSlider, &QSlider::valueChanged, this, &PeltoDefaultDestructionPage::onSliderMoved);
}

PeltoDefaultDestructionPage::~PeltoDefaultDestructionPage()
{
    delete ui;
}

// Updates the words and the signal but not `seconds`, which changes only through
// setDestructSeconds() or clear().
void PeltoDefaultDestructionPage::onSliderMoved(int index)
{
    const int chosen = PeltoUtil::destructTimerSeconds(index);
    ui->destructorTime->setText(PeltoUtil::durationText(chosen));
    emit signalDestructValueChanged(ulong(chosen));
}

void PeltoDefaultDestructionPage::setDestructSeconds(int value)
{
    seconds = value;
}

void PeltoDefaultDestructionPage::setSliderSeconds(int value)
{
    // With signals blocked onSliderMoved() does not run, so the time in words stays as it was too.
    const QSignalBlocker quiet(ui->destructorSlider);
    ui->destructorSlider->setValue(PeltoUtil::destructTimerIndex(quint32(value)));
}

// Reads the slider, not `seconds`, so the two can differ.
int PeltoDefaultDestructionPage::selectedSeconds() const
{
    return PeltoUtil::destructTimerSeconds(ui->destructorSlider->value());
}

void PeltoDefaultDestructionPage::clear()
{
    // Without the blocker, the move back to the start would be announced as a new default.
    const QSignalBlocker quiet(ui->destructorSlider);
    ui->destructorSlider->setValue(ui->destructorSlider->minimum());
    seconds = 0;
    ui->destructorTime->clear();
}

void PeltoDefaultDestructionPage::pageShown()
{
    // Shows the default, replacing the words left by an earlier slider move.
    ui->destructorTime->setText(PeltoUtil::durationText(seconds));
}
