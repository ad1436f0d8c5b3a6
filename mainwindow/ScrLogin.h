#ifndef SCRLOGIN_H
#define SCRLOGIN_H

// The screen shown before login. Five pages in one stack: the login page of
// the account last used here (password only), the first-run page, the page
// that creates an account, the page that logs in to an existing account for
// the first time on this computer, and the proxy page. The screen checks what
// the user types and validates the two account forms; everything that talks
// to the server is the main window's (LoginScreenHost), which reads the
// entered values back through the operations below.
//
// Threads: GUI thread only.

#include "peltowidgets/peltoScreen.h"

#include <QPixmap>
#include <QString>

class FrameFocusEventFilter;
class LoginScreenHost;
class PeltoLowercaseValidator;
class Ui_ScrLogin;

class ScrLogin : public peltoScreen
{
    Q_OBJECT
public:
    enum Page { LoginPage = 0, FirstRunPage = 1, CreateAccountPage = 2, ExistingAccountPage = 3, ProxyPage = 4 };
    static constexpr int MinimumPasswordLength = 4;

    ScrLogin(const QString &lastId, LoginScreenHost *host);
    ~ScrLogin() override;

    // Set once the user checked the auto-login box and its warning closed;
    // cleared when the box is unchecked.
    bool autoLoginJustEnabled = false;
    // The create page (true) or the existing-account page (false) is in use.
    bool creatingAccount = false;
    // The user ID of the login page.
    QString lastId;

    void showPage(int page) override;
    void showError(const QString &errmsg) override;

    QString password() const;
    void setPassword(const QString &text);
    int currentPage() const;
    // Disables the login button and the whole screen while a login runs.
    void disableLogin();
    void showOpeningSession();
    // The password when the auto-login box is checked (the form is then
    // reset), else empty.
    QString takeAutoLoginPassword();
    // Reads the create or existing-account form; false after showing why
    // when it is not acceptable.
    bool validateAccountForm(QString &id, QString &password);
    void resetForm();
    void loadProxySettings();
    // The box telling why the user was logged out; nothing for reason 0.
    void showLogoutReason(int reason);

    static QString cantLogInText();
    static QString logoutReasonText(int reason);

public slots:
    void onAutoLoginStateChanged(int state);
    void onPasswordEdited();
    void onPasswordChanged();
    void onReset();
    void onProxyUpdate();
    void onCreateAccountEdited();
    void onExistingAccountEdited();
    void showWarning();
    void onProxyEnableClicked();
    void onEnableAuthClicked();

protected:
    // Closing the window tells the host (the main window ends the program).
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab from anywhere on the first-run page arrives here, not at
    // keyPressEvent: the first one gives the two buttons their focus.
    bool focusNextPrevChild(bool next) override;

private:
    bool takeFirstTab();
    void setUpFields();
    void wireWidgets();
    void openProxyPage();
    void terminateAccountDialog();
    int okBox(const QString &title, const QString &text);

    Ui_ScrLogin *ui;
    LoginScreenHost *host;
    QString signUpLinkText;
    QString logInLinkText;
    QString cantLogInLinkText;
    PeltoLowercaseValidator *idValidator;
    FrameFocusEventFilter *passwordFrameFilter;
    FrameFocusEventFilter *repeatFrameFilter;
    QPixmap checkOn;
    QPixmap checkOff;
};

#endif
