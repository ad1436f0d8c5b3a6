#pragma once

#include "contacts/ProviderLoginDialog.h"

#include <QMetaObject>

// Shows the Microsoft account sign-in and consent pages. The provider ends
// the sign-in by redirecting to its desktop redirect address with the code,
// or an error, in the query; after every load the dialog looks at the address
// the view shows. Links are followed inside the view, except on the consent
// page whose privacy and terms links read "Privacy & Cookies" and "Terms":
// there links leaving the site open in the system browser.
//
// Thread: GUI thread only. Element texts arrive asynchronously.
class OutlookLoginDialog : public ProviderLoginDialog
{
    Q_OBJECT

public:
    explicit OutlookLoginDialog(QWidget *parent = nullptr);

    // The address the provider redirects to at the end of the sign-in.
    void setRedirectUri(const QString &uri) { redirect = uri; }

    // Takes the code from the view's address, or shows the provider's error
    // description; true when a code was taken.
    bool checkRedirectAddress();
    bool checkRedirectAddress(const QString &address);
    // The text shown for an error redirect: the decoded description, else
    // the decoded error value.
    static QString errorTextOf(const QString &address);

protected:
    void pageLoaded(bool failed) override;

private:
    void watchLinks();

    QString redirect;
    bool loadWatch = true;
};
