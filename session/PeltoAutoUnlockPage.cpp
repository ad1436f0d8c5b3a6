#include "session/PeltoAutoUnlockPage.h"

#include "forms/ui_PeltoAutoUnlockPage.h"

PeltoAutoUnlockPage::PeltoAutoUnlockPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoAutoUnlockPage)
{
    ui->setupUi(contentFrame);
}

PeltoAutoUnlockPage::~PeltoAutoUnlockPage()
{
    delete ui;
}
