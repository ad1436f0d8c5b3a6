#include "session/PeltoNewConvoPage.h"

#include "forms/ui_PeltoNewConvoPage.h"
#include "session/PeltoPageHeader.h"

PeltoNewConvoPage::PeltoNewConvoPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoNewConvoPage)
{
    ui->setupUi(contentFrame);
}

PeltoNewConvoPage::~PeltoNewConvoPage()
{
    delete ui;
}

int PeltoNewConvoPage::addControls(const QString &title, QWidget *controls, bool makeCurrent)
{
    const int index = ui->newConvoControls->addWidget(controls);
    header()->setTitle(title);
    if (makeCurrent)
        ui->newConvoControls->setCurrentWidget(controls);
    return index;
}
