#pragma once

#include "contacts/PeltoGoogleProvider.h"
#include "contacts/ProviderOAuth2.h"

class GoogleLoginDialog;

// Obtains an access token for the Google contacts API (authorization-code
// grant of an installed application) on the common OAuth 2.0 client. What is
// Google's own: the sign-in address with its scope and offline access, the
// token request's fields, the tokens stored as "refresh_token" and
// "access_token" (sealed), the reachability check made on the sign-in address
// itself, and the warning box naming the registration help when the
// deployment leaves the client unset (the run then ends as dismissed).
//
// Thread: GUI thread only; its replies and timer arrive there.
class OAuth2 : public ProviderOAuth2
{
    Q_OBJECT

public:
    OAuth2(QWidget *dialogParent, bool quiet);

    void setProvider(const PeltoGoogleProvider &value);
    void setScope(const QString &value) { provider.scope = value; }
    void setClientId(const QString &value) { provider.clientId = value; }
    void setClientSecret(const QString &value) { provider.clientSecret = value; }
    void setRedirectUri(const QString &value) { provider.redirectUri = value; }

    // The authorization address, every value percent-encoded.
    QString loginUrl() const override;
    GoogleLoginDialog *loginDialog() const;
    // False while a placeholder or empty value stands in the configuration.
    bool configured() const override;

protected:
    SignInDialog *newDialog(QWidget *parent) override;
    QString probeUrl() const override;
    QString refreshTokenKey() const override;
    Fields codeFields(const QString &authorizationCode) const override;
    Fields refreshFields(const QString &token) const override;
    QString networkErrorText(QNetworkReply *reply) const override;
    QString emptyReplyText() const override;
    QString noTokenText() const override;
    QString unconfiguredText() const override;
    void refuseUnconfigured() override;
    void storeAccessToken(const QString &token) override;
    void tokenReplyHandled() override;

private:
    QString helpUrl;
};
