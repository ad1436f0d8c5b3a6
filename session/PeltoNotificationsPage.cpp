#include "session/PeltoNotificationsPage.h"

#include "forms/ui_PeltoNotificationsPage.h"

PeltoNotificationsPage::PeltoNotificationsPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoNotificationsPage)
{
    ui->setupUi(contentFrame);
    for (QHBoxLayout *row : {ui->trayConvoLayout, ui->trayContactLayout, ui->audioInLayout, ui->audioOutgoingLayout})
        row->setAlignment(Qt::AlignCenter);
}

PeltoNotificationsPage::~PeltoNotificationsPage()
{
    delete ui;
}
