#ifndef PELTOEXTERNALIDLINKSERVICE_H
#define PELTOEXTERNALIDLINKSERVICE_H

#include "services/PeltoService.h"

#include <QNetworkReply>

// Links an e-mail address (kind 1) or a phone number (kind 2) to the account,
// or removes the link ("/linkExternalID.php"), and keeps the session's linked
// IDs in PeltoAccountInfo in step with a successful answer: a new link shows
// as awaiting confirmation until the next account-info request. A phone
// number goes out in its E.164 form. Type 5: the constructor takes the type's
// one permit, so it waits while a privacy list, backup or another ID link
// request is alive.
//
// Threads: built in the requester's thread (which may block for the permit);
// serviceExecute and the reply slots run in the service's own thread; they
// read the account info's slots as copies and change them through
// PeltoAccountInfo::linkChanged, under its guard.
class PeltoExternalIDLinkService : public PeltoService
{
    Q_OBJECT
public:
    PeltoExternalIDLinkService(int kind, const QString &id, bool remove);

    void serviceExecute(PeltoService *svc) override;

    int kind = 1;
    QString id;
    bool remove = false;

private slots:
    void idResponse(QNetworkReply *reply, QByteArray bytes);
    void idError(QNetworkReply *reply, QByteArray bytes);

private:
    void disconnectPair();
    void fail(const QString &text);
    // Checks the ID of an add (a phone number becomes E.164); false after
    // failing the service.
    bool checkIdToAdd();
};

#endif
