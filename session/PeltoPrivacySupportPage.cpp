/*
 * Fills the page with web links, a support mail button, a support conversation link and the
 * version, once at construction. Rows whose target is not configured are hidden, and the click
 * handlers test for the empty value again. Web pages and mail leave the program through the
 * desktop's URL handler, while the conversation link goes out as the peltoMsg signal for the
 * session screen to open.
 */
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
    // The base constructor has already made contentFrame and the header, so the form can be built
    // into the one and the title set on the other.
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Privacy & Support"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoPrivacySupportPage::signalBack);

    // The links name the deployment's web site; without one their rows go.
    const QString site = PeltoConfig::instance().webHost();
    // These texts and the visibility below are fixed here, while openWebPage() reads the host anew
    // at each click.
    ui->PS_pbWebSite->setText(site);
    ui->PS_pbPatents->setText(site + QStringLiteral("/patents"));
    ui->PS_pbPrivacy->setText(site + QStringLiteral("/privacy-policy"));
    ui->PS_pbSupport->setText(site + QStringLiteral("/help"));
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget *row : {static_cast<QWidget *>(ui->label_61), static_cast<QWidget *>(ui->PS_pbWebSite),
                         static_cast<QWidget *>(ui->line_4), static_cast<QWidget *>(ui->label_81),
                         static_cast<QWidget *>(ui->PS_pbPatents), static_cast<QWidget *>(ui->line_91),
                         static_cast<QWidget *>(ui->label_9), static_cast<QWidget *>(ui->PS_pbPrivacy),
                         static_cast<QWidget *>(ui->line_101), static_cast<QWidget *>(ui->label_10),
                         static_cast<QWidget *>(ui->PS_pbSupport), static_cast<QWidget *>(ui->line_92)})
        row->setHidden(site.isEmpty());
    connect(ui->PS_pbWebSite, &QPushButton::clicked, this, [this] { openWebPage(QStringLiteral("/")); });
    connect(ui->PS_pbPatents, &QPushButton::clicked, this, [this] { openWebPage(QStringLiteral("/patents/")); });
    connect(ui->PS_pbPrivacy, &QPushButton::clicked, this, [this] { openWebPage(QStringLiteral("/privacy-policy/")); });
    connect(ui->PS_pbSupport, &QPushButton::clicked, this, [this] { openWebPage(QStringLiteral("/help/")); });

    // Held by value in both lambdas, so the button and the label send the same link.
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
    // Frees the form's table of pointers only; the widgets go with the content frame.
    delete ui;
}

void PeltoPrivacySupportPage::setSupportEmail(const QString &address)
{
    // Kept for openSupportMail(); an empty address hides the label, the button and the line
    // together.
    supportAddress = address;
    ui->PS_pbEmail->setText(address);
    for (QWidget *row : {static_cast<QWidget *>(ui->label_11), static_cast<QWidget *>(ui->PS_pbEmail),
                         static_cast<QWidget *>(ui->line_13)})
        row->setHidden(address.isEmpty());
}

void PeltoPrivacySupportPage::openWebPage(const QString &path)
{
    // The configured host may carry a port.
    if (PeltoConfig::instance().webHost().isEmpty())
        return;
    // Both values go in with one arg() call, so a percent sign in the host is never taken for a
    // place marker.
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://%1%2").arg(PeltoConfig::instance().webHost(), path)));
}

void PeltoPrivacySupportPage::openSupportMail()
{
    if (supportAddress.isEmpty())
        return;
    QDesktopServices::openUrl(peltoMailLink(supportAddress, QString(), QString()));
}
