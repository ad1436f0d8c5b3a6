#include "session/PeltoChangePasswordPage.h"

#include "forms/ui_peltoChangePasswordPage.h"

PeltoChangePasswordPage::PeltoChangePasswordPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_peltoChangePasswordPage)
{
    ui->setupUi(contentFrame);
}

PeltoChangePasswordPage::~PeltoChangePasswordPage()
{
    delete ui;
}
