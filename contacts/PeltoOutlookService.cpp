/*
 * Reads the contacts of an Outlook account once PeltoProviderService has finished the sign-in. The
 * base class calls clearResults(), then contactsRequest() and parseContacts() in the service's own
 * thread, and takes some of its failure texts from text(). parseContacts() fills the global
 * outlookContactResults, and its last step is finish(), which hands the outcome back to the base.
 */
#include "contacts/PeltoOutlookService.h"

#include "contacts/OutlookOAuth2.h"
#include "contacts/PeltoImportedContacts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

PeltoOutlookService::PeltoOutlookService(QSettings *settings, QWidget *dialogParent, bool quiet,
                                         const PeltoImportProvider &provider)
    : PeltoProviderService(new OutlookOAuth2(dialogParent, quiet, provider))
    , provider(provider)
{
    type = 11;
    client()->setSettings(settings);
}

QString PeltoOutlookService::text(Text which) const
{
    switch (which) {
    case LoginDismissed:
        return tr("Outlook Login dismissed");
    case NoToken:
        return tr("Outlook getContacts failing, no token found!");
    // Both cases share the closing text, because parseContacts() does not tell an unreadable reply
    // from an empty one.
    case NoContacts:
    case Unreadable:
        break;
    }
    return tr("No Outlook contacts were found.");
}

void PeltoOutlookService::clearResults()
{
    clearOutlookContactResults();
}

QNetworkRequest PeltoOutlookService::contactsRequest() const
{
    // Encoding keeps the token one query value: a+b&c goes out as a%2Bb%26c, where a bare & would
    // start another parameter.
    const QString address = provider.contactsEndpoint + QStringLiteral("?access_token=")
                            + QString::fromLatin1(QUrl::toPercentEncoding(token));
    return QNetworkRequest(QUrl(address, QUrl::StrictMode));
}

void PeltoOutlookService::parseContacts(const QByteArray &body)
{
    // Each step yields an empty value when the body is not JSON or "data" is missing, so such
    // replies reach the NoContacts branch below.
    const QJsonArray data = QJsonDocument::fromJson(body).object().value(QLatin1String("data")).toArray();
    for (const QJsonValue &element : data) {
        const QJsonObject entry = element.toObject();
        auto *contact = new Contact(Contact::Outlook);
        contact->name = entry.value(QLatin1String("name")).toString();
        // Members come in the order of their names; null members are skipped.
        const QJsonObject emails = entry.value(QLatin1String("emails")).toObject();
        for (auto it = emails.begin(); it != emails.end(); ++it) {
            if (!it.value().isNull())
                contact->emails.append(it.value().toString());
        }
        const QJsonObject phones = entry.value(QLatin1String("phones")).toObject();
        for (auto it = phones.begin(); it != phones.end(); ++it) {
            if (!it.value().isNull())
                contact->addPhone(it.value().toString());
        }
        outlookContactResults.append(contact);
    }
    if (data.isEmpty())
        finish(false, text(NoContacts));
    else
        finish(true, tr("success"));
}
