/*
 * Turns the page's buttons into signals and shows the state fed back from outside. A full shred
 * moves the page from idle to running in startFullShred(), and both cancelFullShred() and an
 * outside call of resetShredControls() bring it back to idle. The stored speed and switch are
 * shown separately, each time pageShown() runs.
 */
#include "session/PeltoShredderPage.h"

#include "forms/ui_PeltoShredderPage.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>

PeltoShredderPage::PeltoShredderPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoShredderPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Secure shredder"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoShredderPage::signalBack);

    // clicked does not fire on setChecked(), so pageShown() can mark a choice without sending it
    // back as a request.
    connect(ui->SS_rbNever, &QRadioButton::clicked, this, [this] { emit enableShredder(false); });
    connect(ui->SS_rbSlow, &QRadioButton::clicked, this, [this] { chooseSpeed(0); });
    connect(ui->SS_rbMedium, &QRadioButton::clicked, this, [this] { chooseSpeed(3); });
    connect(ui->SS_rbFast, &QRadioButton::clicked, this, [this] { chooseSpeed(6); });
    connect(ui->startSuper, &QPushButton::clicked, this, &PeltoShredderPage::startFullShred);
    connect(ui->cancelSuper, &QPushButton::clicked, this, &PeltoShredderPage::cancelFullShred);
    resetShredControls();
}

PeltoShredderPage::~PeltoShredderPage()
{
    delete ui;
}

void PeltoShredderPage::chooseSpeed(int value)
{
    // Switching on goes out before the speed, so a directly connected receiver sees the shredder
    // enabled when the speed arrives.
    emit enableShredder(true);
    emit shredderSpeedChanged(value);
}

void PeltoShredderPage::startFullShred()
{
    ui->progressSuper->reset();
    ui->startSuper->setEnabled(false);
    setChoicesEnabled(false);
    ui->cancelSuper->show();
    ui->progressSuper->show();
    // Sent after the controls have changed, so a receiver that calls resetShredControls() at once
    // is not overwritten.
    emit startShredder();
}

// The progress goes at once; a late progress or end of the cancelled shred
// only finds the page idle already.
void PeltoShredderPage::cancelFullShred()
{
    ui->progressSuper->reset();
    ui->progressSuper->hide();
    ui->cancelSuper->setEnabled(false);
    resetShredControls();
    emit stopShredder();
}

void PeltoShredderPage::setChoicesEnabled(bool on)
{
    for (QRadioButton *choice : {ui->SS_rbFast, ui->SS_rbMedium, ui->SS_rbNever, ui->SS_rbSlow})
        choice->setEnabled(on);
}

void PeltoShredderPage::setShredderState(bool on, int value)
{
    // The user's own choices go out by signal and do not touch these fields.
    enabled = on;
    speed = value;
}

void PeltoShredderPage::pageShown()
{
    // Values between the three presets also find a button: 1 counts as slow, 2 as medium, and 4 or
    // more as fast.
    QRadioButton *choice = ui->SS_rbFast;
    if (!enabled)
        choice = ui->SS_rbNever;
    else if (speed < 2)
        choice = ui->SS_rbSlow;
    else if (speed < 4)
        choice = ui->SS_rbMedium;
    choice->setChecked(true);
}

void PeltoShredderPage::resetShredControls()
{
    ui->startSuper->setEnabled(true);
    ui->cancelSuper->setEnabled(true);
    ui->cancelSuper->hide();
    ui->progressSuper->hide();
    setChoicesEnabled(true);
}

void PeltoShredderPage::setShredProgress(int percent)
{
    ui->progressSuper->setValue(qBound(0, percent, 100));
}
