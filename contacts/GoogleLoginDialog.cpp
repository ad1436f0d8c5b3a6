/*
 * Watches the title and address of the sign-in page for an authorization code or an access token
 * and passes what it finds to the base dialog through codeTaken or tokenTaken. Titles are cut at
 * "=", while addresses are cut at "#" or "?" and then searched by key. Both routes do nothing once
 * finished() is true, so a code seen in the title is not taken again from the address.
 */
#include "contacts/GoogleLoginDialog.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The value of `key` among "k=v" pieces joined by "&"; the value ends at a
// further "=". Redirect addresses carry it percent-encoded.
QString pieceValue(const QString &pieces, const QString &key, bool *found)
{
    for (const QString &piece : pieces.split(QLatin1Char('&'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() >= 2 && parts.at(0) == key) {
            *found = true;
            // Decoding comes after both splits, so an encoded "&" or "=" inside a value cannot cut
            // it short: "code=4%2Fabc" gives "4/abc".
            return QUrl::fromPercentEncoding(parts.at(1).toUtf8());
        }
    }
    *found = false;
    return QString();
}

} // namespace

GoogleLoginDialog::GoogleLoginDialog(QWidget *parent)
    : ProviderLoginDialog(parent, QStringLiteral("GoogleLoginDialog"),
                          QCoreApplication::translate("GoogleLoginDialog", "Google Contacts Authentication"))
{
}

void GoogleLoginDialog::slotTitleChanged(const QString &title)
{
    if (finished() || !title.contains(QLatin1String("code=")))
        return;
    // A title such as "Success code=abc" gives "abc", the piece between the first and second "=".
    codeTaken(title.split(QLatin1Char('=')).value(1));
}

void GoogleLoginDialog::slotUrlChanged(const QUrl &url)
{
    if (finished())
        return;
    // The fully encoded form keeps reserved characters inside values escaped until pieceValue
    // decodes them.
    const QString text = url.toString(QUrl::FullyEncoded);
    bool found = false;
    if (text.contains(QLatin1String("access_token"))) {
        if (!text.contains(QLatin1Char('#')))
            return;
        const QString value = pieceValue(text.section(QLatin1Char('#'), 1, 1), QStringLiteral("access_token"), &found);
        if (found)
            tokenTaken(value);
    } else if (text.contains(QLatin1String("code="))) {
        if (!text.contains(QLatin1Char('?')))
            return;
        const QString value = pieceValue(text.section(QLatin1Char('?'), 1, 1), QStringLiteral("code"), &found);
        if (found)
            codeTaken(value);
    }
}

void GoogleLoginDialog::slotLinkClicked(const QUrl &url)
{
    QUrl target = url;
    const QString clicked = url.toString();
    const QUrl terms = termsUrl();
    const QUrl privacy = privacyUrl();
    // A match by containment also covers a link with something added to the configured address;
    // the configured address itself is then opened.
    if (!terms.isEmpty() && clicked.contains(terms.toString()))
        target = terms;
    else if (!privacy.isEmpty() && clicked.contains(privacy.toString()))
        target = privacy;
    openInBrowser(target);
}

void GoogleLoginDialog::pageLoaded(bool failed)
{
    if (failed)
        showLoadFailure();
}
