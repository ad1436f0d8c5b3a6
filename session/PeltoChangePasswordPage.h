#pragma once

#include "session/PeltoSessionPage.h"

class ChgPwdTextEventFilter;
class Ui_peltoChangePasswordPage;

// The change-password page: current, new and repeated password, check marks
// for the new and repeated ones, a four-bar strength meter, SUBMIT and
// Cancel. It validates as the user types and hands both passwords to the
// session screen, which runs the change. Built from the designer form
// peltoChangePasswordPage in the page's content frame.
//
// GUI thread only.
class PeltoChangePasswordPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoChangePasswordPage(QWidget *parent = nullptr);
    ~PeltoChangePasswordPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_peltoChangePasswordPage *form() const { return ui; }

    // Empties the fields, focuses the current password and shows the
    // notice about the other devices when showNotice is set.
    void reset(bool showNotice);
    // The meter's bars for the new password's strength.
    void updateStrengthMeter();
    // SUBMIT only with three valid passwords and an equal repetition.
    void updateSubmitEnabled();

    // The account's user name; the strength rule discounts it.
    QString userName;

signals:
    void signalBack();
    void signalChgPwdCancelButtonClicked();
    void signalChgPwdSubmitButtonClicked(QString oldPw, QString newPw);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateIndicators(const QString &newPassword, const QString &repeated);
    void onNewPasswordChanged(const QString &text);
    void onRepeatChanged(const QString &text);
    void submit();
    void cancel();

    Ui_peltoChangePasswordPage *ui;
    ChgPwdTextEventFilter *filters[3];
};
