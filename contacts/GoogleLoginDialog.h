#pragma once

#include "contacts/LoginDialog.h"

#include <QString>
#include <QUrl>

class QGridLayout;
class QWebEngineView;
class LoginWebPage;

// Shows the provider's sign-in and consent page and captures what it hands
// back: an authorization code (in the page title, or in a redirect address)
// or an access token (in a redirect address's fragment). Links leaving the
// provider's site open in the system browser (http and https only).
//
// The engine reports no per-request errors: a main-frame load that fails
// stands for a page that received nothing, and shows the connectivity box.
//
// Thread: GUI thread only.
class GoogleLoginDialog : public LoginDialog
{
    Q_OBJECT

public:
    explicit GoogleLoginDialog(QWidget *parent = nullptr);
    ~GoogleLoginDialog() override;

    void setLoginUrl(const QString &url);
    // Stops the page and hands the view to deferred deletion.
    void shutDownWebView();

    QString accessToken() const { return token; }
    QString authorizationCode() const { return code; }
    QWebEngineView *webView() const { return view; }

    // The page of "Terms" and "Privacy" links: the deployment's web site.
    static QUrl termsUrl();
    static QUrl privacyUrl();

signals:
    void sigAccessTokenObtained();
    void sigCodeObtained();
    void sigLoginFailed();
    void sigUserDismissedDialog();
    void sigDialogIsClosing();

public slots:
    void slotTitleChanged(const QString &title);
    void slotLinkClicked(const QUrl &url);
    void slotUrlChanged(const QUrl &url);
    void slotLoadStarted();
    void slotLoadFinished(bool ok);
    void slotOnCloseDialog();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape on the dialog itself closes it like any other way out.
    void reject() override;

private:
    void captured(bool isToken, const QString &value);
    void restoreCursor();
    void showLoadFailure();

    QString token;
    QString code;
    QGridLayout *gridLayout = nullptr;
    QWebEngineView *view = nullptr;
    LoginWebPage *page = nullptr;
    bool cursorSet = false;
    bool done = false;
    bool dismissed = false;
    int lastNetworkError = 0;
    QString lastNetworkErrorText;
};
