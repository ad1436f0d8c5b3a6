#pragma once

#include <QString>

class QDialog;
class QObject;
class QWidget;

// Makes the windows that show web pages: the document viewer and the
// provider sign-in dialogs. They run on Qt WebEngine, which the program does
// not link: the web module (WebModule) implements this, so callers name none
// of the web classes.
//
// Thread: GUI thread only.
class WebViewMaker
{
public:
    enum class SignIn { Google, Yahoo, Outlook };

    virtual ~WebViewMaker() = default;

    // A PeltoPDFViewer on `path`, not yet shown; see there for its arguments.
    virtual QWidget *documentViewer(const QString &path, QObject *mainWindow, bool deleteFileOnClose,
                                    QWidget *parent) = 0;
    // The provider's sign-in dialog, a SignInDialog (ProviderLoginDialog);
    // `redirectUri` is the address the provider ends the sign-in at, which
    // the Outlook dialog watches for.
    virtual QDialog *signInDialog(SignIn provider, const QString &redirectUri, QWidget *parent) = 0;
};
