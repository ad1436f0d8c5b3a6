/*
 * Checks the three password fields on every edit and lets the user submit only when they pass.
 * Changes to the new or the repeated password refresh the check marks and the submit button, and
 * the new password also drives the strength meter. The button and the Enter keys both end in
 * submit(), which sends the current and new passwords out by signal. cancel() empties the fields
 * before it reports.
 */
#include "session/PeltoChangePasswordPage.h"

#include "app/PeltoUtil.h"
#include "forms/ui_peltoChangePasswordPage.h"
#include "session/ChgPwdTextEventFilter.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>
#include <QKeyEvent>

namespace {
// One icon for all calls, built at the first one, after the GUI application has started.
const QIcon &backArrow()
{
    static const QIcon icon = [] {
        QIcon arrow;
        arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
        arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
        return arrow;
    }();
    return icon;
}

// Colours of the strength bars; white is an unlit bar. updateStrengthMeter() points at these
// strings instead of copying them.
const QString white = QStringLiteral("background-color: #ffffff;");
const QString red = QStringLiteral("background-color: #ff0000;");
const QString orange = QStringLiteral("background-color: #ff6c00;");
const QString yellow = QStringLiteral("background-color: #f4e700;");
const QString green = QStringLiteral("background-color: #00cc1c;");

QIcon checkIcon(bool on)
{
    return QIcon(on ? QStringLiteral(":/hidpi/check_on.png") : QStringLiteral(":/hidpi/check_off.png"));
}
} // namespace

PeltoChangePasswordPage::PeltoChangePasswordPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_peltoChangePasswordPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Change password"));
    header()->addBackButton(backArrow());
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoChangePasswordPage::signalBack);
    // Both slots run inside the click itself, so submit() has disabled its button before another
    // click can be handled.
    connect(ui->chgPwdCancelButton, &QPushButton::clicked, this, &PeltoChangePasswordPage::cancel,
            Qt::DirectConnection);
    connect(ui->chgPwdSubmitButton, &QPushButton::clicked, this, &PeltoChangePasswordPage::submit,
            Qt::DirectConnection);
    connect(ui->chgPwdCurPwdLineEdit, &QLineEdit::textChanged, this, &PeltoChangePasswordPage::updateSubmitEnabled);
    connect(ui->chgPwdNewPwdLineEdit, &QLineEdit::textChanged, this,
            &PeltoChangePasswordPage::onNewPasswordChanged);
    connect(ui->chgPwdRepPwdLineEdit, &QLineEdit::textChanged, this, &PeltoChangePasswordPage::onRepeatChanged);

    // Each filter watches a line edit but restyles the frame around it, so the selector names the
    // frame. The page is the filters' parent and deletes them.
    filters[0] = new ChgPwdTextEventFilter(ui->chgPwdCurPwdFrame, QStringLiteral("QFrame#chgPwdCurPwdFrame"), this);
    filters[1] = new ChgPwdTextEventFilter(ui->chgPwdNewPwdFrame, QStringLiteral("QFrame#chgPwdNewPwdFrame"), this);
    filters[2] = new ChgPwdTextEventFilter(ui->chgPwdRepPwdFrame, QStringLiteral("QFrame#chgPwdRepPwdFrame"), this);
    ui->chgPwdCurPwdLineEdit->installEventFilter(filters[0]);
    ui->chgPwdNewPwdLineEdit->installEventFilter(filters[1]);
    ui->chgPwdRepPwdLineEdit->installEventFilter(filters[2]);

    // A translation can turn "LTR" into "RTL" to ask for right-to-left fields. Without one, tr()
    // returns "LTR" and the comparison fails.
    if (tr("LTR") == QLatin1String("RTL")) {
        ui->chgPwdCurPwdLineEdit->setLayoutDirection(Qt::RightToLeft);
        ui->chgPwdNewPwdLineEdit->setLayoutDirection(Qt::RightToLeft);
        ui->chgPwdRepPwdLineEdit->setLayoutDirection(Qt::RightToLeft);
    }
}

PeltoChangePasswordPage::~PeltoChangePasswordPage()
{
    delete ui;
}

// Clearing a filled field runs its textChanged handler, so the submit button, marks and meter
// follow without being reset here.
void PeltoChangePasswordPage::reset(bool showNotice)
{
    ui->chgPwdCurPwdLineEdit->clear();
    ui->chgPwdNewPwdLineEdit->clear();
    ui->chgPwdRepPwdLineEdit->clear();
    ui->chgPwdCurPwdLineEdit->setFocus();
    ui->chgPwdMultDevMsgFrame->setVisible(showNotice);
}

void PeltoChangePasswordPage::updateStrengthMeter()
{
    const QString password = ui->chgPwdNewPwdLineEdit->text();
    // An empty password counts as 0 without asking for a score, which leaves all four bars white.
    const int strength = password.isEmpty() ? 0 : PeltoUtil::passwordStrength(userName, password);
    const QString *bars[4] = {&white, &white, &white, &white};
    // The cases fall through, so a score lights its own bar and those below it. A score of 75 sets
    // yellow, orange and red and leaves the fourth bar white. Scores other than 25, 50, 75 and 100
    // light none.
    switch (strength) {
    case 100:
        bars[3] = &green;
        Q_FALLTHROUGH();
    case 75:
        bars[2] = &yellow;
        Q_FALLTHROUGH();
    case 50:
        bars[1] = &orange;
        Q_FALLTHROUGH();
    case 25:
        bars[0] = &red;
        break;
    default:
        break;
    }
    ui->pwdStrength1->setStyleSheet(*bars[0]);
    ui->pwdStrength2->setStyleSheet(*bars[1]);
    ui->pwdStrength3->setStyleSheet(*bars[2]);
    ui->pwdStrength4->setStyleSheet(*bars[3]);
}

// Reads the fields afresh each time, so the order of edits does not matter. After submit() has
// disabled the button, the next edit enables it again if the rules hold.
void PeltoChangePasswordPage::updateSubmitEnabled()
{
    const QString newPassword = ui->chgPwdNewPwdLineEdit->text();
    ui->chgPwdSubmitButton->setEnabled(PeltoUtil::isValidPassword(ui->chgPwdCurPwdLineEdit->text()) &&
                                       PeltoUtil::isValidPassword(newPassword) &&
                                       PeltoUtil::isValidPassword(ui->chgPwdRepPwdLineEdit->text()) &&
                                       newPassword == ui->chgPwdRepPwdLineEdit->text());
}

void PeltoChangePasswordPage::updateIndicators(const QString &newPassword, const QString &repeated)
{
    ui->chgPwdNewPwdIndicator->setIcon(checkIcon(PeltoUtil::isValidPassword(newPassword)));
    // The second mark needs a valid repetition as well as an equal one.
    ui->chgPwdRepPwdIndicator->setIcon(checkIcon(PeltoUtil::isValidPassword(repeated) && repeated == newPassword));
}

// Editing the new password can also break or restore the match, so both marks are redone. The
// handler uses the text it is given and reads only the other field.
void PeltoChangePasswordPage::onNewPasswordChanged(const QString &text)
{
    updateIndicators(text, ui->chgPwdRepPwdLineEdit->text());
    updateSubmitEnabled();
    updateStrengthMeter();
}

// Leaves the meter alone, since strength depends on the new password only.
void PeltoChangePasswordPage::onRepeatChanged(const QString &text)
{
    updateIndicators(ui->chgPwdNewPwdLineEdit->text(), text);
    updateSubmitEnabled();
}

// Return and Enter submit like the button; no other key leaves the page.
void PeltoChangePasswordPage::keyPressEvent(QKeyEvent *event)
{
    // Goes by the button's state, so the keyboard cannot get past the checks. As submit() disables
    // the button, holding Enter down does not submit repeatedly.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && ui->chgPwdSubmitButton->isEnabled())
        submit();
    event->accept();
}

// The button goes off before the signal, so the change it starts cannot be requested twice. The
// fields keep their text; reset() or cancel() empties them.
void PeltoChangePasswordPage::submit()
{
    ui->chgPwdSubmitButton->setEnabled(false);
    emit signalChgPwdSubmitButtonClicked(ui->chgPwdCurPwdLineEdit->text(), ui->chgPwdNewPwdLineEdit->text());
}

// The fields are emptied before the signal, so no password is left in them when the receiver runs.
void PeltoChangePasswordPage::cancel()
{
    ui->chgPwdSubmitButton->setEnabled(false);
    ui->chgPwdCurPwdLineEdit->clear();
    ui->chgPwdNewPwdLineEdit->clear();
    ui->chgPwdRepPwdLineEdit->clear();
    emit signalChgPwdCancelButtonClicked();
}
