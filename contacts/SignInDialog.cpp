/*
 * Asks the web module's maker for a provider's dialog and casts it to this interface; no maker or
 * a failed cast gives null.
 */
#include "contacts/SignInDialog.h"

#include "peltowidgets/WebModule.h"

SignInDialog::SignInDialog(QWidget *parent)
    : LoginDialog(parent)
{
}

SignInDialog::~SignInDialog() = default;

SignInDialog *SignInDialog::make(WebViewMaker::SignIn provider, const QString &redirectUri, QWidget *parent)
{
    WebViewMaker *maker = WebModule::maker();
    return maker ? qobject_cast<SignInDialog *>(maker->signInDialog(provider, redirectUri, parent)) : nullptr;
}
