#include "session/PeltoShredderPage.h"

#include "forms/ui_PeltoShredderPage.h"

PeltoShredderPage::PeltoShredderPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoShredderPage)
{
    ui->setupUi(contentFrame);
}

PeltoShredderPage::~PeltoShredderPage()
{
    delete ui;
}
