#include "session/PeltoAccountPage.h"

#include "forms/ui_PeltoAccountPage.h"

PeltoAccountPage::PeltoAccountPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoAccountPage)
{
    ui->setupUi(contentFrame);
    ui->accountChgPwdLabel->setStyleSelector(QStringLiteral("QLabel#accountChgPwdLabel"));
}

PeltoAccountPage::~PeltoAccountPage()
{
    delete ui;
}
