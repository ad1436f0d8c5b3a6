#include "contacts/OutlookLoginDialog.h"

#include "contacts/LoginWebPage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

namespace {

// A query value as the address carries it, decoded ("+" is a blank there).
QString decodedValue(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

} // namespace

OutlookLoginDialog::OutlookLoginDialog(QWidget *parent)
    : ProviderLoginDialog(parent, QStringLiteral("OutlookLoginDialog"),
                          QCoreApplication::translate("OutlookLoginDialog", "Outlook Contacts Authentication"))
{
    webPage()->setDelegateExternalLinks(false);
}

void OutlookLoginDialog::pageLoaded(bool failed)
{
    if (!loadWatch)
        return;
    watchLinks();
    if (!failed) {
        checkRedirectAddress();
        return;
    }
    // The box is shown once; later loads are not handled any more.
    loadWatch = false;
    showLoadFailure();
}

void OutlookLoginDialog::watchLinks()
{
    LoginWebPage *page = webPage();
    page->setDelegateExternalLinks(false);
    QPointer<LoginWebPage> guard(page);
    page->runJavaScript(QStringLiteral("(function() {"
                                       "  var p = document.querySelector('a[id=appprivacy]');"
                                       "  var t = document.querySelector('a[id=appterms]');"
                                       "  return [p ? p.textContent : '', t ? t.textContent : ''];"
                                       "})()"),
                        [guard](const QVariant &result) {
                            // A page being destroyed calls this once more with no
                            // result, when it is no LoginWebPage any more: the
                            // guard is read only after a real answer.
                            const QStringList texts = result.toStringList();
                            if (texts.value(0) == QLatin1String("Privacy & Cookies")
                                && texts.value(1) == QLatin1String("Terms") && guard)
                                guard->setDelegateExternalLinks(true);
                        });
}

bool OutlookLoginDialog::checkRedirectAddress()
{
    if (!webView())
        return false;
    return checkRedirectAddress(webView()->url().toString(QUrl::FullyEncoded));
}

bool OutlookLoginDialog::checkRedirectAddress(const QString &address)
{
    if (redirect.isEmpty() || finished())
        return false;
    // Only the redirect address itself counts, not one that merely mentions it.
    if (address.startsWith(redirect + QStringLiteral("?code="))) {
        const QString value = decodedValue(address.section(QStringLiteral("?code="), 1).section(QLatin1Char('&'), 0, 0));
        if (!value.isEmpty()) {
            loadWatch = false;
            codeTaken(value);
            return true;
        }
    }
    if (address.startsWith(redirect + QStringLiteral("?error=")) && webView()) {
        // The provider's words, shown as text: never as markup of the page.
        const QString text = errorTextOf(address);
        webView()->setHtml(QStringLiteral("<html><body><p>") + text.toHtmlEscaped()
                               + QStringLiteral("</p></body></html>"),
                           QUrl());
    }
    return false;
}

QString OutlookLoginDialog::errorTextOf(const QString &address)
{
    const QString marker = QStringLiteral("error_description=");
    if (address.contains(marker)) {
        const QString description = decodedValue(address.section(marker, 1).section(QLatin1Char('&'), 0, 0));
        if (!description.isEmpty())
            return description;
    }
    return decodedValue(address.section(QStringLiteral("?error="), 1).section(QLatin1Char('&'), 0, 0));
}
