/*
 * Ties five radio buttons to intervals in seconds and keeps `interval`, the "autologoff" setting
 * and the checked button in step. A click runs through chooseInterval(), which stores and
 * announces the choice. setAutoLogoutTime() sets all three from outside, and pageShown() uses it
 * to load the stored value.
 */
#include "session/PeltoAutoLogoutPage.h"

#include "forms/ui_PeltoAutoLogoutPage.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>
#include <QSettings>

PeltoAutoLogoutPage::PeltoAutoLogoutPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoAutoLogoutPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Auto logout"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoAutoLogoutPage::signalBack);

    ui->logoutButtonGroup->setExclusive(true);
    const QList<QPair<QRadioButton *, int>> choices{
        {ui->logoutNever, 0}, {ui->logout1M, 60}, {ui->logout5M, 300}, {ui->logout1H, 3600}, {ui->logout1D, 86400}};
    for (const auto &choice : choices) {
        // Captured by value, so each button keeps its own interval after the loop's list is gone.
        const int seconds = choice.second;
        connect(choice.first, &QRadioButton::clicked, this, [this, seconds] { chooseInterval(seconds); });
    }
}

PeltoAutoLogoutPage::~PeltoAutoLogoutPage()
{
    delete ui;
}

QRadioButton *PeltoAutoLogoutPage::buttonFor(int seconds) const
{
    switch (seconds) {
    case 60:
        return ui->logout1M;
    case 300:
        return ui->logout5M;
    case 3600:
        return ui->logout1H;
    case 86400:
        return ui->logout1D;
    default:
        return ui->logoutNever;
    }
}

// Going from 300 to 0 stores 0 and emits (0, 300) while `interval` stays 300. A receiver that
// calls setAutoLogoutTime(300) during the signal puts 300 back in the settings;
// setAutoLogoutTime(0) makes "never" current.
void PeltoAutoLogoutPage::chooseInterval(int seconds)
{
    if (seconds == interval)
        return;
    const int previous = interval;
    // Stored before the announcement: the screen answers within it (a
    // refused "never" puts the previous interval back), and that answer
    // must be what stays.
    if (settings)
        settings->setValue(QStringLiteral("autologoff"), seconds);
    emit autoLogoutTimeChanged(seconds, previous);
    if (seconds != 0)
        interval = seconds;
}

void PeltoAutoLogoutPage::setAutoLogoutTime(int seconds)
{
    interval = seconds;
    // setChecked() does not emit clicked, so chooseInterval() is not entered again.
    buttonFor(seconds)->setChecked(true);
    if (settings)
        settings->setValue(QStringLiteral("autologoff"), seconds);
}

void PeltoAutoLogoutPage::pageShown()
{
    if (!settings)
        return;
    // Auto-login takes precedence: storing 0 here overwrites an interval chosen earlier.
    if (settings->value(QStringLiteral("autologin"), false).toBool())
        setAutoLogoutTime(0);
    else
        setAutoLogoutTime(settings->value(QStringLiteral("autologoff"), 0).toInt());
}
