#include "session/PeltoPrivacySupportPage.h"

#include "forms/ui_PeltoPrivacySupportPage.h"
#include "app/PeltoConfig.h"

PeltoPrivacySupportPage::PeltoPrivacySupportPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoPrivacySupportPage)
{
    ui->setupUi(contentFrame);
    ui->peltoUsLabel->setStyleSelector(QStringLiteral("QLabel#peltoUsLabel"));
    // The links name the deployment's web site and support address.
    const QString site = PeltoConfig::instance().webHost();
    if (!site.isEmpty()) {
        ui->PS_pbWebSite->setText(site);
        ui->PS_pbPatents->setText(site + QStringLiteral("/patents"));
        ui->PS_pbPrivacy->setText(site + QStringLiteral("/privacy-policy"));
        ui->PS_pbSupport->setText(site + QStringLiteral("/help"));
    }
    ui->PS_pbEmail->setText(PeltoConfig::instance().supportEmail());
}

PeltoPrivacySupportPage::~PeltoPrivacySupportPage()
{
    delete ui;
}
