#include "session/PeltoBlockListPage.h"

#include "forms/ui_PeltoBlockListPage.h"

PeltoBlockListPage::PeltoBlockListPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoBlockListPage)
{
    ui->setupUi(contentFrame);
}

PeltoBlockListPage::~PeltoBlockListPage()
{
    delete ui;
}
