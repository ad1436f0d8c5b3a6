#pragma once

#include "peltowidgets/WebViewMaker.h"

// The web module's maker: the document viewer (PeltoPDFViewer) and the
// Google, Yahoo and Outlook sign-in dialogs. Programs that link the web
// classes themselves (tests) install one with WebModule::install.
//
// Thread: GUI thread only.
class PeltoWebViews : public WebViewMaker
{
public:
    QWidget *documentViewer(const QString &path, QObject *mainWindow, bool deleteFileOnClose,
                            QWidget *parent) override;
    QDialog *signInDialog(SignIn provider, const QString &redirectUri, QWidget *parent) override;
};
