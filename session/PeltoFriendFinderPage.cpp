#include "session/PeltoFriendFinderPage.h"

#include "forms/ui_PeltoFriendFinderPage.h"

PeltoFriendFinderPage::PeltoFriendFinderPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoFriendFinderPage)
{
    ui->setupUi(contentFrame);
}

PeltoFriendFinderPage::~PeltoFriendFinderPage()
{
    delete ui;
}
