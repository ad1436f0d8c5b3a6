#include "session/PeltoAutoLogoutPage.h"

#include "forms/ui_PeltoAutoLogoutPage.h"

PeltoAutoLogoutPage::PeltoAutoLogoutPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoAutoLogoutPage)
{
    ui->setupUi(contentFrame);
}

PeltoAutoLogoutPage::~PeltoAutoLogoutPage()
{
    delete ui;
}
