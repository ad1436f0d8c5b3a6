/*
 * Keeps one check box in step with the "autoUnlockMsgs" setting: a click writes it, and
 * pageShown() reads it back.
 */
#include "session/PeltoAutoUnlockPage.h"

#include "forms/ui_PeltoAutoUnlockPage.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>
#include <QSettings>

PeltoAutoUnlockPage::PeltoAutoUnlockPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoAutoUnlockPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Auto unlock messages"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoAutoUnlockPage::signalBack);
    // Uses clicked, not toggled, so only the user's action writes; the setChecked() in pageShown()
    // does not store anything.
    connect(ui->checkAutoUnlockMsgs, &QCheckBox::clicked, this, [this](bool checked) {
        if (settings)
            settings->setValue(QStringLiteral("autoUnlockMsgs"), checked);
    });
}

PeltoAutoUnlockPage::~PeltoAutoUnlockPage()
{
    delete ui;
}

void PeltoAutoUnlockPage::pageShown()
{
    // Without a store the box keeps the state it had.
    if (settings)
        ui->checkAutoUnlockMsgs->setChecked(settings->value(QStringLiteral("autoUnlockMsgs"), false).toBool());
}
