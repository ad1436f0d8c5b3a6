/*
 * Takes a new password from one field and passes it on by signal. Each change of the text sets
 * whether the submit button is enabled, and submit() tests the text again, since its signal goes
 * out for an invalid entry too.
 */
#include "session/PeltoUpdatePasswordPage.h"

#include "app/PeltoUtil.h"
#include "forms/ui_PeltoUpdatePasswordPage.h"
#include "session/ChgPwdTextEventFilter.h"
#include "session/PeltoPageHeader.h"

PeltoUpdatePasswordPage::PeltoUpdatePasswordPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoUpdatePasswordPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Update Password"));
    // Has this page as its parent, so it needs no delete in the destructor.
    filter = new ChgPwdTextEventFilter(ui->updPwdNewPwdFrame, QStringLiteral("QFrame#updPwdNewPwdFrame"), this);
    ui->updPwdNewPwdLineEdit->installEventFilter(filter);
    connect(ui->updPwdCancelButton, &QPushButton::clicked, this, &PeltoUpdatePasswordPage::cancel,
            Qt::DirectConnection);
    connect(ui->updPwdSubmitButton, &QPushButton::clicked, this, &PeltoUpdatePasswordPage::submit,
            Qt::DirectConnection);
    connect(ui->updPwdNewPwdLineEdit, &QLineEdit::textChanged, this, &PeltoUpdatePasswordPage::onTextChanged,
            Qt::DirectConnection);
    // The translation of LTR acts as a switch: a language file that returns RTL turns the field
    // round.
    if (tr("LTR") == QLatin1String("RTL"))
        ui->updPwdNewPwdLineEdit->setLayoutDirection(Qt::RightToLeft);
}

PeltoUpdatePasswordPage::~PeltoUpdatePasswordPage()
{
    delete ui;
}

void PeltoUpdatePasswordPage::reset()
{
    ui->updPwdNewPwdLineEdit->clear();
    ui->updPwdNewPwdLineEdit->setFocus();
}

void PeltoUpdatePasswordPage::onTextChanged(const QString &text)
{
    ui->updPwdSubmitButton->setEnabled(PeltoUtil::isValidPassword(text));
}

// The screen refuses an invalid password itself; the field is emptied so
// the user types it anew.
void PeltoUpdatePasswordPage::submit()
{
    // Copied before the field may be cleared, so the signal carries what was typed.
    const QString entered = ui->updPwdNewPwdLineEdit->text();
    if (!PeltoUtil::isValidPassword(entered))
        ui->updPwdNewPwdLineEdit->clear();
    emit signalUpdPwdSubmitButton(entered);
}

void PeltoUpdatePasswordPage::cancel()
{
    // Clearing an already empty field sends no textChanged, so the button is disabled by hand.
    ui->updPwdSubmitButton->setEnabled(false);
    ui->updPwdNewPwdLineEdit->clear();
    emit signalUpdPwdCancelButton();
}
