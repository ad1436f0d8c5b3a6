#pragma once

#include "contacts/ProviderOAuth2.h"

// Obtains an access token and the signed-in user's GUID for Yahoo's contacts
// API. The provider shows the code on its last page (redirect "oob"); token
// requests carry the client's credentials as HTTP Basic authorization and in
// the body. Stores "yahoo_refresh_token", "yahoo_access_token" and
// "xoauth_yahoo_guid" sealed; reads back only the refresh token.
//
// Thread: GUI thread only.
class YahooOAuth2 : public ProviderOAuth2
{
    Q_OBJECT

public:
    YahooOAuth2(QWidget *dialogParent, bool quiet,
                const PeltoImportProvider &provider = PeltoImportProvider::yahooFromDeployment());

    QString loginUrl() const override;
    QString userGuid() const { return guid; }

protected:
    SignInDialog *newDialog(QWidget *parent) override;
    QString refreshTokenKey() const override;
    Fields codeFields(const QString &authorizationCode) const override;
    Fields refreshFields(const QString &token) const override;
    void addTokenHeaders(QNetworkRequest &request) const override;
    QString networkErrorText(QNetworkReply *reply) const override;
    QString emptyReplyText() const override;
    QString noTokenText() const override;
    QString unconfiguredText() const override;
    void readTokenReply(const QJsonObject &object) override;
    void storeAccessToken(const QString &token) override;

private:
    QString guid;
};
