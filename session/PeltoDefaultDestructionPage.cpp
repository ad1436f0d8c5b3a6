#include "session/PeltoDefaultDestructionPage.h"

#include "forms/ui_PeltoDefaultDestructionPage.h"
#include "app/PeltoUtil.h"

PeltoDefaultDestructionPage::PeltoDefaultDestructionPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoDefaultDestructionPage)
{
    ui->setupUi(contentFrame);
    // The slider picks a position in the table of destruct-time steps.
    ui->destructorSlider->setMaximum(PeltoUtil::destructTimerStepCount - 1);
}

PeltoDefaultDestructionPage::~PeltoDefaultDestructionPage()
{
    delete ui;
}
