#pragma once

#include "contacts/SignInDialog.h"

#include <QString>
#include <QUrl>

class QGridLayout;
class QWebEngineView;
class LoginWebPage;

// The sign-in dialog of the Google, Yahoo and Outlook imports: the embedded
// web view on our login page, the busy cursor while a page loads, the
// connectivity box, the Escape filter and one dismissal however the dialog
// is closed. A subclass (GoogleLoginDialog, YahooLoginDialog,
// OutlookLoginDialog) decides where the code or token shows and what a
// finished load means.
//
// The engine reports no per-request errors: a main-frame load that fails
// stands for a page that received nothing, and shows the connectivity box.
//
// Part of the web module: the program makes it through SignInDialog::make.
//
// Thread: GUI thread only.
class ProviderLoginDialog : public SignInDialog
{
    Q_OBJECT

public:
    ProviderLoginDialog(QWidget *parent, const QString &name, const QString &title);
    ~ProviderLoginDialog() override;

    void setLoginUrl(const QString &url) override;
    // Stops the page and hands the view and the layout to deferred deletion.
    void shutDownWebView() override;

    QString accessToken() const override { return token; }
    QString refreshToken() const override { return refresh; }
    QString authorizationCode() const override { return code; }
    QWebEngineView *webView() const { return view; }
    LoginWebPage *webPage() const { return page; }

    // The product's own terms and privacy pages on the deployment's site.
    static QUrl termsUrl();
    static QUrl privacyUrl();
    // Only web addresses leave the dialog for the system browser.
    static void openInBrowser(const QUrl &url);
    // The connectivity box naming `host`, its texts in the translation
    // `context`, standing above `parent` (the sign-in dialog it speaks for);
    // true when the user dismissed it.
    static bool askLoadFailure(QWidget *parent, const char *context, const QString &host);

signals:
    void sigDialogIsClosing();

public slots:
    virtual void slotTitleChanged(const QString &title);
    virtual void slotLinkClicked(const QUrl &url);
    virtual void slotUrlChanged(const QUrl &url);
    void slotLoadStarted();
    void slotLoadFinished(bool ok);
    void slotOnCloseDialog();
    void slotStatusBarMessage(const QString &text);
    void slotLoadProgress(int progress);

protected:
    // A load ended; `failed` when the page could not be loaded at all.
    virtual void pageLoaded(bool failed) = 0;
    // The code is taken: the dialog hides as accepted, no dismissal follows.
    void codeTaken(const QString &value);
    // The same for an access token.
    void tokenTaken(const QString &value);
    bool finished() const { return done; }
    // The connectivity box; true when the user dismissed it and the dialog
    // closed.
    bool showLoadFailure();

    void closeEvent(QCloseEvent *event) override;
    // Escape on the dialog itself closes it like any other way out.
    void reject() override;

private:
    void restoreCursor();

    QString token;
    QString refresh;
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
