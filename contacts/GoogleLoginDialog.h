#pragma once

#include "contacts/ProviderLoginDialog.h"

#include <QString>
#include <QUrl>

// Shows Google's sign-in and consent page on the common sign-in dialog and
// captures what it hands back: an authorization code (in the page title, or
// in a redirect address) or an access token (in a redirect address's
// fragment). The provider's terms and privacy links lead to the product's own
// pages; other links open in the system browser (http and https only).
//
// Thread: GUI thread only.
class GoogleLoginDialog : public ProviderLoginDialog
{
    Q_OBJECT

public:
    explicit GoogleLoginDialog(QWidget *parent = nullptr);

public slots:
    void slotTitleChanged(const QString &title) override;
    void slotUrlChanged(const QUrl &url) override;
    void slotLinkClicked(const QUrl &url) override;

protected:
    void pageLoaded(bool failed) override;
};
