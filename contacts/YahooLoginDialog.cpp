/*
 * Looks for the authorization code in pages that finish loading. pageLoaded() requests the HTML,
 * its callback keeps the text, and readCodeFromPage() passes a code accepted by codeFromHtml() on
 * to codeTaken(). The kept HTML also decides where a clicked link leads.
 */
#include "contacts/YahooLoginDialog.h"

#include "contacts/LoginWebPage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

YahooLoginDialog::YahooLoginDialog(QWidget *parent)
    : ProviderLoginDialog(parent, QStringLiteral("YahooLoginDialog"),
                          QCoreApplication::translate("YahooLoginDialog", "Yahoo Contacts Authentication"))
{
}

QString YahooLoginDialog::codeFromHtml(const QString &html)
{
    const int mark = html.indexOf(QLatin1String("ib-title"));
    if (mark <= 0)
        return QString();
    // The code stands between the end of the span's tag and its own close;
    // nothing else of the page may travel with the client secret.
    const int start = html.indexOf(QLatin1Char('>'), mark);
    if (start < 0)
        return QString();
    const int end = html.indexOf(QLatin1String("</span>"), start + 1);
    if (end < 0)
        return QString();
    // Trimming comes first because the pattern refuses whitespace: `ib-title"> ab3x </span>` gives
    // "ab3x", while `ib-title"><b>ab3x</b></span>` gives an empty string because of the "<".
    const QString value = html.mid(start + 1, end - start - 1).trimmed();
    static const QRegularExpression codeChars(QStringLiteral("^[A-Za-z0-9._~-]{1,512}$"));
    return codeChars.match(value).hasMatch() ? value : QString();
}

bool YahooLoginDialog::readCodeFromPage()
{
    if (finished())
        return false;
    const QString value = codeFromHtml(html);
    if (value.isEmpty())
        return false;
    codeTaken(value);
    return true;
}

void YahooLoginDialog::pageLoaded(bool failed)
{
    if (failed) {
        showLoadFailure();
        return;
    }
    // toHtml() answers later, when the dialog may already be deleted; the guarded pointer is then
    // null and the answer is dropped.
    QPointer<YahooLoginDialog> self(this);
    webPage()->toHtml([self](const QString &text) {
        if (!self)
            return;
        self->html = text;
        self->loaded = true;
        self->readCodeFromPage();
    });
}

void YahooLoginDialog::slotLinkClicked(const QUrl &url)
{
    // Before the first page is read, html is empty and so lacks "Sign in"; testing loaded keeps
    // that state from passing for the consent page.
    QUrl target = url;
    // The consent page's terms and privacy links lead to the product's own.
    if (webView() && loaded && !html.contains(QLatin1String("Sign in"))) {
        const QString clicked = url.toString();
        if (clicked.contains(QLatin1String("utos?")))
            target = termsUrl();
        else if (clicked.contains(QLatin1String("privacy?")))
            target = privacyUrl();
    }
    openInBrowser(target);
}
