/*
 * Reads the contacts of a Yahoo account, with PeltoProviderService driving the order of calls.
 * takeCredentials() copies the GUID while the OAuth client still exists; contactsRequest() later
 * builds the address from it and sends the token as a Bearer header. parseContacts() sorts replies
 * into unreadable, empty and filled, and passes the fields of an entry to contactOf(), whose
 * records land in the global yahooContactResults. Every path through parseContacts() ends in one
 * finish() call.
 */
#include "contacts/PeltoYahooService.h"

#include "contacts/PeltoImportedContacts.h"
#include "contacts/YahooOAuth2.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

namespace {

// One entry's fields into a record: given and family name, else the first
// e-mail address, else "Yahoo Contact".
Contact *contactOf(const QJsonArray &fields)
{
    auto *contact = new Contact(Contact::Yahoo);
    // Doubles as the marker for a record that has no name yet; the e-mail branch compares against
    // it.
    const QString unnamed = QStringLiteral("Yahoo Contact");
    contact->name = unnamed;
    for (const QJsonValue &fieldValue : fields) {
        const QJsonObject field = fieldValue.toObject();
        if (!field.contains(QLatin1String("type")) || !field.contains(QLatin1String("value")))
            continue;
        const QString type = field.value(QLatin1String("type")).toString();
        const QJsonValue value = field.value(QLatin1String("value"));
        if (type == QLatin1String("name")) {
            const QJsonObject name = value.toObject();
            // A name field wins whatever the order of the fields: with an e-mail first, the
            // address is the name only until this line runs.
            contact->name = name.value(QLatin1String("givenName")).toString() + QLatin1Char(' ')
                            + name.value(QLatin1String("familyName")).toString();
        } else if (type == QLatin1String("email")) {
            const QString address = value.toString();
            // Only the first address can become the name: after it, the name no longer equals the
            // marker. With addresses A and B and no name field, the record is called A and holds
            // both.
            if (contact->name == unnamed)
                contact->name = address;
            contact->emails.append(address);
        } else if (type == QLatin1String("phone")) {
            contact->addPhone(value.toString());
        }
    }
    return contact;
}

} // namespace

PeltoYahooService::PeltoYahooService(QSettings *settings, QWidget *dialogParent, bool quiet,
                                     const PeltoImportProvider &provider)
    : PeltoProviderService(new YahooOAuth2(dialogParent, quiet, provider))
    , provider(provider)
{
    type = 10;
    client()->setSettings(settings);
}

QString PeltoYahooService::text(Text which) const
{
    switch (which) {
    case LoginDismissed:
        return tr("Yahoo Login dismissed");
    case NoToken:
        return tr("Yahoo getContacts failing, not token seen!");
    case NoContacts:
        return tr("No Yahoo contacts were found.");
    case Unreadable:
        break;
    }
    return tr("The Yahoo contacts reply could not be read.");
}

QString PeltoYahooService::takeCredentials(ProviderOAuth2 *client)
{
    // The cast relies on the constructor, which gives the base a YahooOAuth2.
    guid = static_cast<YahooOAuth2 *>(client)->userGuid();
    // The GUID becomes one segment of the contacts address.
    if (guid.isEmpty() || guid == QLatin1String(".") || guid == QLatin1String(".."))
        return tr("Yahoo getContacts failing, no user seen!");
    return QString();
}

void PeltoYahooService::clearResults()
{
    clearYahooContactResults();
}

QNetworkRequest PeltoYahooService::contactsRequest() const
{
    // Encoding turns a slash in the GUID into %2F, so it cannot split the segment. Dots stay as
    // they are, which is why takeCredentials() turns away a GUID of just one or two dots: a path
    // reads those as steps.
    const QString address = provider.contactsEndpoint + QLatin1Char('/')
                            + QString::fromLatin1(QUrl::toPercentEncoding(guid))
                            + QStringLiteral("/contacts?format=json");
    QNetworkRequest request{QUrl(address, QUrl::StrictMode)};
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

void PeltoYahooService::parseContacts(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (body.isEmpty() || error.error != QJsonParseError::NoError || !document.isObject()) {
        finish(false, text(Unreadable));
        return;
    }
    const QJsonObject contacts = document.object().value(QLatin1String("contacts")).toObject();
    // A missing "contact" member and an empty list have the same outcome: no contacts.
    if (!contacts.contains(QLatin1String("contact"))) {
        finish(false, text(NoContacts));
        return;
    }
    const QJsonArray list = contacts.value(QLatin1String("contact")).toArray();
    for (const QJsonValue &entry : list) {
        const QJsonObject object = entry.toObject();
        if (object.contains(QLatin1String("fields")))
            yahooContactResults.append(contactOf(object.value(QLatin1String("fields")).toArray()));
    }
    if (list.isEmpty())
        finish(false, text(NoContacts));
    else
        finish(true, tr("success"));
}
