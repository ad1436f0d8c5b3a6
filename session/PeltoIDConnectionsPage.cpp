#include "session/PeltoIDConnectionsPage.h"

#include "forms/ui_PeltoIDConnectionsPage.h"

PeltoIDConnectionsPage::PeltoIDConnectionsPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoIDConnectionsPage)
{
    ui->setupUi(contentFrame);
}

PeltoIDConnectionsPage::~PeltoIDConnectionsPage()
{
    delete ui;
}
