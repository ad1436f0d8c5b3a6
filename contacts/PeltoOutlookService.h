#pragma once

#include "contacts/PeltoImportProvider.h"
#include "contacts/PeltoProviderService.h"

class QSettings;
class QWidget;

// Imports the user's Outlook (Microsoft account) address book: signs in
// through its own OutlookOAuth2 client, then reads the contacts list (one
// request, the token encoded in its query) and turns every element of the
// reply's "data" into a Contact in outlookContactResults. Request type 11.
//
// Threads: as PeltoProviderService.
class PeltoOutlookService : public PeltoProviderService
{
    Q_OBJECT

public:
    PeltoOutlookService(QSettings *settings, QWidget *dialogParent, bool quiet,
                        const PeltoImportProvider &provider = PeltoImportProvider::outlookFromDeployment());

    // Reads a contacts reply into outlookContactResults and finishes.
    void parseContacts(const QByteArray &body) override;

protected:
    QString text(Text which) const override;
    void clearResults() override;
    QNetworkRequest contactsRequest() const override;

private:
    PeltoImportProvider provider;
};
