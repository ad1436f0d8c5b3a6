/*
 * Makes the web-based widgets asked for through WebViewMaker, a new one on each call, with the
 * caller's parent.
 */
#include "mainwindow/PeltoWebViews.h"

#include "contacts/GoogleLoginDialog.h"
#include "contacts/OutlookLoginDialog.h"
#include "contacts/YahooLoginDialog.h"
#include "media/PeltoPDFViewer.h"

QWidget *PeltoWebViews::documentViewer(const QString &path, QObject *mainWindow, bool deleteFileOnClose,
                                       QWidget *parent)
{
    return new PeltoPDFViewer(path, mainWindow, deleteFileOnClose, parent);
}

QDialog *PeltoWebViews::signInDialog(SignIn provider, const QString &redirectUri, QWidget *parent)
{
    switch (provider) {
    case SignIn::Google:
        return new GoogleLoginDialog(parent);
    case SignIn::Yahoo:
        return new YahooLoginDialog(parent);
    case SignIn::Outlook: {
        // Only this dialog is given redirectUri; the other two cases ignore it.
        auto *dialog = new OutlookLoginDialog(parent);
        dialog->setRedirectUri(redirectUri);
        return dialog;
    }
    }
    // Reached for a provider without a case above, so callers must be ready for null.
    return nullptr;
}
