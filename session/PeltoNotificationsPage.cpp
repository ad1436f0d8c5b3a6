/*
 * Ties four check boxes to keys in the settings store, in two directions that don't feed each
 * other: a click writes, showing the page reads. Both directions look up the store when they run,
 * so it may be set after construction.
 */
#include "session/PeltoNotificationsPage.h"

#include "forms/ui_PeltoNotificationsPage.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>
#include <QSettings>

PeltoNotificationsPage::PeltoNotificationsPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoNotificationsPage)
{
    ui->setupUi(contentFrame);
    for (QHBoxLayout *row : {ui->trayConvoLayout, ui->trayContactLayout, ui->audioInLayout, ui->audioOutgoingLayout})
        row->setAlignment(Qt::AlignCenter);
    header()->setTitle(tr("Notifications"));
    // Two sizes of one arrow, from which QIcon picks by the screen's pixel density.
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoNotificationsPage::signalBack);

    bindBox(ui->checkTrayConvos, {QStringLiteral("trayconvos")});
    bindBox(ui->checkTrayContact, {QStringLiteral("traycontact")});
    // The incoming-message sound is read under "audioincoming" and played
    // under "audioconvo"; both follow the one box.
    bindBox(ui->checkAudioIncoming, {QStringLiteral("audioconvo"), QStringLiteral("audioconvo"),
                                     QStringLiteral("audioincoming")});
    bindBox(ui->checkAudioContact, {QStringLiteral("audiocontact")});
}

PeltoNotificationsPage::~PeltoNotificationsPage()
{
    delete ui;
}

void PeltoNotificationsPage::bindBox(QCheckBox *box, const QStringList &keys)
{
    // Uses clicked, which setChecked() doesn't emit, so loading the boxes in pageShown() writes
    // nothing back. The keys are captured by value because the caller's list is a temporary.
    connect(box, &QCheckBox::clicked, this, [this, keys](bool checked) {
        if (!settings)
            return;
        for (const QString &key : keys)
            settings->setValue(key, checked);
    });
}

void PeltoNotificationsPage::pageShown()
{
    // Without a store the boxes keep their present state.
    if (!settings)
        return;
    // With no stored value the tray notices start out on and the two sounds below off.
    ui->checkTrayConvos->setChecked(settings->value(QStringLiteral("trayconvos"), true).toBool());
    ui->checkTrayContact->setChecked(settings->value(QStringLiteral("traycontact"), true).toBool());
    ui->checkAudioIncoming->setChecked(settings->value(QStringLiteral("audioincoming"), false).toBool());
    ui->checkAudioContact->setChecked(settings->value(QStringLiteral("audiocontact"), false).toBool());
}
