#include "session/PeltoPrivacySupportPage.h"

#include "forms/ui_PeltoPrivacySupportPage.h"
#include "app/PeltoConfig.h"
#include "app/PeltoMailLink.h"
#include "app/PeltoUtil.h"
#include "session/PeltoPageHeader.h"

#include <QDesktopServices>
#include <QIcon>
#include <QUrl>

const char *const PeltoPrivacySupportPage::supportConversationLink = "pltmesg://ruvoruzuzeve";

PeltoPrivacySupportPage::PeltoPrivacySupportPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoPrivacySupportPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Privacy & Support"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoPrivacySupportPage::signalBack);

    // The links name the deployment's web site.
    const QString site = PeltoConfig::instance().webHost();
    if (!site.isEmpty()) {
        ui->PS_pbWebSite->setText(site);
        ui->PS_pbPatents->setText(site + QStringLiteral("/patents"));
        ui->PS_pbPrivacy->setText(site + QStringLiteral("/privacy-policy"));
        ui->PS_pbSupport->setText(site + QStringLiteral("/help"));
    }
    connect(ui->PS_pbWebSite, &QPushButton::clicked, this, [this] { openWebPage(QStringLiteral("/")); });
    connect(ui->PS_pbPatents, &QPushButton::clicked, this, [this] { openWebPage(QStringLiteral("/patents/")); });
    connect(ui->PS_pbPrivacy, &QPushButton::clicked, this, [this] { openWebPage(QStringLiteral("/privacy-policy/")); });
    connect(ui->PS_pbSupport, &QPushButton::clicked, this, [this] { openWebPage(QStringLiteral("/help/")); });

    const QString link = QString::fromLatin1(supportConversationLink);
    connect(ui->PS_pbRuvorUzuzeveMsg, &QPushButton::clicked, this, [this, link] { emit peltoMsg(link); });
    connect(ui->peltoUsLabel, &PeltoLabel::clicked, this, [this, link] { emit peltoMsg(link); });
    connect(ui->PS_pbEmail, &QPushButton::clicked, this, &PeltoPrivacySupportPage::openSupportMail);

    ui->labelVersion->setText(PeltoUtil::versionString());
    ui->peltoUsLabel->setStyleSelector(QStringLiteral("QLabel#peltoUsLabel"));
    for (QPushButton *button : {ui->PS_pbWebSite, ui->PS_pbPatents, ui->PS_pbPrivacy, ui->PS_pbSupport, ui->PS_pbEmail,
                                ui->PS_pbRuvorUzuzeveMsg})
        button->setCursor(Qt::PointingHandCursor);
    setSupportEmail(PeltoConfig::instance().supportEmail());
}

PeltoPrivacySupportPage::~PeltoPrivacySupportPage()
{
    delete ui;
}

void PeltoPrivacySupportPage::setSupportEmail(const QString &address)
{
    supportAddress = address;
    ui->PS_pbEmail->setText(address);
}

void PeltoPrivacySupportPage::openWebPage(const QString &path)
{
    // The configured host may carry a port.
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://%1%2").arg(PeltoConfig::instance().webHost(), path)));
}

void PeltoPrivacySupportPage::openSupportMail()
{
    QDesktopServices::openUrl(peltoMailLink(supportAddress, QString(), QString()));
}
