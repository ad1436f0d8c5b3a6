#pragma once

#include "contacts/LoginDialog.h"
#include "peltowidgets/WebViewMaker.h"

#include <QString>

// What the OAuth 2.0 client sees of a provider sign-in dialog: the outcome
// signals, what the sign-in handed over, the page to load and the shut-down
// at logout. The dialogs themselves (ProviderLoginDialog and its three) show
// a web view and live in the web module; make() has the module make one.
//
// Thread: GUI thread only.
class SignInDialog : public LoginDialog
{
    Q_OBJECT

public:
    explicit SignInDialog(QWidget *parent = nullptr);
    ~SignInDialog() override;

    // The provider's dialog from the web module (WebModule); null when the
    // module cannot be loaded.
    static SignInDialog *make(WebViewMaker::SignIn provider, const QString &redirectUri, QWidget *parent);

    virtual void setLoginUrl(const QString &url) = 0;
    // Stops the page and lets the web view go.
    virtual void shutDownWebView() = 0;

    virtual QString accessToken() const = 0;
    virtual QString refreshToken() const = 0;
    virtual QString authorizationCode() const = 0;

signals:
    // Only the Google dialog hands a token itself.
    void sigAccessTokenObtained();
    void sigCodeObtained();
    void sigLoginFailed();
    void sigUserDismissed();
};
