#include "session/PeltoFriendsPage.h"

#include "forms/ui_PeltoFriendsPage.h"

PeltoFriendsPage::PeltoFriendsPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoFriendsPage)
{
    ui->setupUi(contentFrame);
}

PeltoFriendsPage::~PeltoFriendsPage()
{
    delete ui;
}
