#pragma once

#include "contacts/PeltoImportProvider.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QSettings;
class QTimer;
class QWidget;
class ProviderLoginDialog;

class SignInDialog;

// The OAuth 2.0 client of the Google, Yahoo and Outlook imports
// (authorization-code grant): the reachability check, the stored refresh
// token or else the sign-in dialog, the token exchange with every form value
// percent-encoded, the tokens sealed by the core session in the settings
// store, and exactly one outcome a run: done, an error text, or dismissed. A
// subclass (OAuth2 for Google, YahooOAuth2, OutlookOAuth2) names the
// provider's addresses, fields, stored keys and texts.
//
// Thread: GUI thread only; its replies, timer and dialog arrive there.
class ProviderOAuth2 : public QObject
{
    Q_OBJECT

public:
    using Fields = QList<QPair<QString, QString>>;

    ProviderOAuth2(QWidget *dialogParent, bool quiet, const PeltoImportProvider &provider);
    ~ProviderOAuth2() override;

    void setSettings(QSettings *store) { settings = store; }
    void setProvider(const PeltoImportProvider &value) { provider = value; }
    const PeltoImportProvider &providerValues() const { return provider; }

    void startLogin();
    // The sign-in address, every value percent-encoded.
    virtual QString loginUrl() const = 0;
    // True when every address and the client's identity are set.
    virtual bool configured() const { return provider.configured(); }
    void closeForLogout();
    void setDialogVisible(bool visible);
    void raiseLoginDialog();

    QString readEncryptedSetting(const QString &key) const;
    bool storeEncryptedSetting(const QString &key, const QString &value);

    QString accessToken() const { return access; }
    QString refreshToken() const { return refresh; }
    // The dialog open now; the web module makes only ProviderLoginDialogs.
    ProviderLoginDialog *loginDialog() const;
    QTimer *refreshTimer() const { return timer; }

    // "k=v&k=v" in the given order, every key and value percent-encoded, so
    // that no value can add a field beside the client secret.
    static QByteArray formBody(const Fields &fields);
    // The value percent-encoded, as a sign-in address carries it.
    static QString encoded(const QString &value);
    // The reply body up to its first zero byte.
    static QByteArray replyBody(QNetworkReply *reply);
    // A reply that carries an HTTP status came from the provider; only a
    // reply without one failed on the way. OAuth servers answer refusals
    // with 400/401 and an "error" member.
    static bool reachedProvider(QNetworkReply *reply);
    // The value under `key` in `store`, sealed by the core session; empty
    // when absent or unreadable.
    static QString readSealed(const QSettings *store, const QString &key);
    static bool storeSealed(QSettings *store, const QString &key, const QString &value);
    // The box telling that the provider cannot be reached, its texts in the
    // translation `context`.
    static void showUnreachable(QWidget *parent, const char *context);

signals:
    void sigAuthenticationDone();
    void sigErrorOccured(const QString &text);
    void sigUserDismissed();

public slots:
    void slotAccessTokenObtained();
    void slotCodeObtained();
    void slotReplyFinished(QNetworkReply *reply);
    void slotGetAccessTokenFromRefreshToken();
    void slotLoginFailed();
    void slotUserDismissedDialog();
    void slotInitialReplyFinished(QNetworkReply *reply);

protected:
    // The provider's dialog (SignInDialog::make); null when none can be made.
    virtual SignInDialog *newDialog(QWidget *parent) = 0;
    // The address whose answer shows the provider can be reached.
    virtual QString probeUrl() const { return provider.authorizationEndpoint; }
    virtual QString refreshTokenKey() const = 0;
    virtual Fields codeFields(const QString &authorizationCode) const = 0;
    virtual Fields refreshFields(const QString &token) const = 0;
    // Headers beyond the content type.
    virtual void addTokenHeaders(QNetworkRequest &) const {}
    virtual QString networkErrorText(QNetworkReply *reply) const = 0;
    virtual QString emptyReplyText() const = 0;
    virtual QString noTokenText() const = 0;
    virtual QString unconfiguredText() const = 0;
    // The run cannot start for want of configuration; by default it ends with
    // unconfiguredText() as its error, from the event loop.
    virtual void refuseUnconfigured();
    // A token reply without "error", before the access token is read.
    virtual void readTokenReply(const QJsonObject &) {}
    // A new access token was taken.
    virtual void storeAccessToken(const QString &) {}
    // The dialog handed tokens itself.
    virtual void storeDialogTokens() {}
    // A token reply was handled.
    virtual void tokenReplyHandled() {}

    void releaseNetworkAccess();
    QWidget *dialogParent() const { return parentWidget; }
    void reportDismissed();

    PeltoImportProvider provider;

private:
    void ensureNetwork(bool initial);
    // False, with the run ended, when no dialog can be shown.
    bool createDialog();
    void discardDialog();
    void postToken(const Fields &fields);
    void handleTokenObject(const QJsonObject &object);
    void reportDone();
    void reportError(const QString &text);

    bool quiet;
    QString access;
    QString refresh;
    QString code;
    QPointer<SignInDialog> dialog;
    QWidget *parentWidget;
    QSettings *settings = nullptr;
    QNetworkAccessManager *network = nullptr;
    QTimer *timer = nullptr;
    bool outcome = false;
};
