#pragma once

#include "contacts/PeltoGoogleProvider.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QTimer;
class QWidget;
class GoogleLoginDialog;

// Obtains an access token for the Google contacts API (authorization-code
// grant of an installed application). Uses a stored refresh token when there
// is one, else shows the sign-in dialog; keeps the tokens sealed by the core
// session in the settings store. Reports exactly one outcome: done, an error
// text, or dismissed.
//
// Thread: GUI thread only; its replies and timer arrive there.
class OAuth2 : public QObject
{
    Q_OBJECT

public:
    OAuth2(QWidget *dialogParent, bool quiet);
    ~OAuth2() override;

    void setSettings(QSettings *store) { settings = store; }
    void setProvider(const PeltoGoogleProvider &value) { provider = value; }
    void setScope(const QString &value) { provider.scope = value; }
    void setClientId(const QString &value) { provider.clientId = value; }
    void setClientSecret(const QString &value) { provider.clientSecret = value; }
    void setRedirectUri(const QString &value) { provider.redirectUri = value; }

    void startLogin();
    void closeForLogout();
    void setDialogVisible(bool visible);
    void raiseLoginDialog();

    QString readEncryptedSetting(const QString &key) const;
    bool storeEncryptedSetting(const QString &key, const QString &value);

    QString accessToken() const { return access; }
    QString refreshToken() const { return refresh; }
    // The authorization address, every value percent-encoded.
    QString loginUrl() const;
    GoogleLoginDialog *loginDialog() const;
    QTimer *refreshTimer() const { return timer; }
    // False while a placeholder or empty value stands in the configuration.
    bool configured() const;

signals:
    void sigAuthenticationDone();
    void sigErrorOccured(const QString &text);
    void sigUserDismissedDialog();

public slots:
    void slotAccessTokenObtained();
    void slotCodeObtained();
    void slotReplyFinished(QNetworkReply *reply);
    void slotGetAccessTokenFromRefreshToken();
    void slotLoginFailed();
    void slotUserDismissedDialog();
    void slotInitialReplyFinished(QNetworkReply *reply);

private:
    void ensureNetwork(bool initial);
    void dropNetwork();
    void createDialog();
    void discardDialog();
    void postToken(const QList<QPair<QString, QString>> &fields);
    void handleTokenObject(const QJsonObject &object);
    void reportError(const QString &text);
    void reportDismissed();
    bool ended();

    bool quiet;
    QString access;
    QString refresh;
    QString code;
    PeltoGoogleProvider provider;
    QPointer<GoogleLoginDialog> dialog;
    QWidget *parentWidget;
    QSettings *settings = nullptr;
    QNetworkAccessManager *network = nullptr;
    QTimer *timer = nullptr;
    bool outcome = false;
};
