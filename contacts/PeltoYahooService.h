#pragma once

#include "contacts/PeltoImportProvider.h"
#include "contacts/PeltoProviderService.h"

class QSettings;
class QWidget;
class YahooOAuth2;

// Imports the user's Yahoo address book: signs in through its own
// YahooOAuth2 client, then reads the user's contacts (one request, the GUID
// as one encoded path segment) and turns each entry with fields into a
// Contact in yahooContactResults. Request type 10.
//
// Threads: as PeltoProviderService.
class PeltoYahooService : public PeltoProviderService
{
    Q_OBJECT

public:
    PeltoYahooService(QSettings *settings, QWidget *dialogParent, bool quiet,
                      const PeltoImportProvider &provider = PeltoImportProvider::yahooFromDeployment());

    QString userGuid() const { return guid; }
    // Reads a contacts reply into yahooContactResults and finishes.
    void parseContacts(const QByteArray &body) override;

protected:
    QString text(Text which) const override;
    QString takeCredentials(ProviderOAuth2 *client) override;
    void clearResults() override;
    QNetworkRequest contactsRequest() const override;

private:
    PeltoImportProvider provider;
    QString guid;
};
