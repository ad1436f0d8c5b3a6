#include "session/PeltoEditFriendPage.h"

#include "forms/ui_PeltoEditFriendPage.h"

PeltoEditFriendPage::PeltoEditFriendPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoEditFriendPage)
{
    ui->setupUi(contentFrame);
    // The five action buttons show their "#hover" looks of the style sheet.
    for (PeltoToolButton *button : {ui->starUser, ui->validateUserButton, ui->addConvo, ui->blockUser, ui->trashUser})
        button->setStyleSelector(QStringLiteral("QToolButton#editFriendButton"));
    ui->nickname->setMode(1);
    ui->nickNameLabel->setStyleSelector(QStringLiteral("QLabel#nickNameLabel"));
}

PeltoEditFriendPage::~PeltoEditFriendPage()
{
    delete ui;
}
