#pragma once

#include "session/PeltoSessionPage.h"

class ChgPwdTextEventFilter;
class Ui_PeltoUpdatePasswordPage;

// The update-password page: asks for the account's new password after it was
// changed on another device. One field, SUBMIT and Cancel; a title and no
// back arrow. Built from the designer form PeltoUpdatePasswordPage in the
// page's content frame.
//
// GUI thread only.
class PeltoUpdatePasswordPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoUpdatePasswordPage(QWidget *parent = nullptr);
    ~PeltoUpdatePasswordPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoUpdatePasswordPage *form() const { return ui; }

    // Empties the field and focuses it.
    void reset();

signals:
    void signalUpdPwdSubmitButton(QString enteredPassword);
    void signalUpdPwdCancelButton();

private:
    void onTextChanged(const QString &text);
    void submit();
    void cancel();

    Ui_PeltoUpdatePasswordPage *ui;
    ChgPwdTextEventFilter *filter;
};
