#pragma once

#include "contacts/ProviderLoginDialog.h"

// Shows Yahoo's sign-in and consent pages. The provider ends the sign-in on
// a page that shows the authorization code in a span of class "ib-title";
// the dialog reads every finished page's HTML for it. Links leaving the page
// open in the system browser; on the consent page (no "Sign in" on it) the
// provider's terms and privacy links lead to the product's own pages.
//
// Thread: GUI thread only. The page's HTML arrives asynchronously.
class YahooLoginDialog : public ProviderLoginDialog
{
    Q_OBJECT

public:
    explicit YahooLoginDialog(QWidget *parent = nullptr);

    // The code in `html`: the text after "ib-title" and the end of its tag up
    // to the next "</span>", trimmed; empty unless it is made of the
    // characters a code has.
    static QString codeFromHtml(const QString &html);
    // Takes the code from the last page read; false while there is none.
    bool readCodeFromPage();
    // True once a page has been read.
    bool pageRead() const { return loaded; }
    QString pageHtml() const { return html; }

public slots:
    void slotLinkClicked(const QUrl &url) override;

protected:
    void pageLoaded(bool failed) override;

private:
    QString html;
    bool loaded = false;
};
