#include "session/PeltoUpdatePasswordPage.h"

#include "forms/ui_PeltoUpdatePasswordPage.h"

PeltoUpdatePasswordPage::PeltoUpdatePasswordPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoUpdatePasswordPage)
{
    ui->setupUi(contentFrame);
}

PeltoUpdatePasswordPage::~PeltoUpdatePasswordPage()
{
    delete ui;
}
