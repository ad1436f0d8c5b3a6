#pragma once

#include "contacts/ProviderOAuth2.h"

// Obtains an access token for the Microsoft account (Outlook) contacts API.
// The provider ends the sign-in by redirecting to its desktop redirect
// address with the code; token requests carry no Authorization header. Only
// the refresh token is stored ("outlook_refresh_token", sealed); the network
// access is released after the first token reply.
//
// Thread: GUI thread only.
class OutlookOAuth2 : public ProviderOAuth2
{
    Q_OBJECT

public:
    OutlookOAuth2(QWidget *dialogParent, bool quiet,
                  const PeltoImportProvider &provider = PeltoImportProvider::outlookFromDeployment());

    QString loginUrl() const override;

protected:
    SignInDialog *newDialog(QWidget *parent) override;
    QString refreshTokenKey() const override;
    Fields codeFields(const QString &authorizationCode) const override;
    Fields refreshFields(const QString &token) const override;
    QString networkErrorText(QNetworkReply *reply) const override;
    QString emptyReplyText() const override;
    QString noTokenText() const override;
    QString unconfiguredText() const override;
    void storeDialogTokens() override;
    void tokenReplyHandled() override;
};
