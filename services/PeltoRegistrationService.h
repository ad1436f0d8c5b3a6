#ifndef PELTOREGISTRATIONSERVICE_H
#define PELTOREGISTRATIONSERVICE_H

#include "db/peltoDBEvent.h"
#include "services/PeltoService.h"
#include "services/RegistrationState.h"

#include "PeltoCore.h"

#include <QNetworkReply>

// Makes the local account of this installation: a new account on the server,
// or a new device of an account that exists there. Checks the entries with
// "/registerUserCheck.php", commits the core registration, registers with
// "/registerUser.php" and creates the encrypted database holding the account
// and its first (fallback) key pair. Type 0, no permit.
//
// Threads: constructed in the requester's thread, which also prepares the key
// file and the core registration; everything after submission runs in the
// service's own thread. A failed registration removes what it made there,
// before it reports: the process's database key, which a login started by
// the requester next takes over, is never touched from the reaper's thread.
// dbDownloadStarted is emitted from the service's thread; requesters connect
// it queued.
class PeltoRegistrationService : public PeltoService, public peltoDBEvent
{
    Q_OBJECT
public:
    PeltoRegistrationService(const QString &userId, const QString &password, const QString &sidText,
                             const QString &deviceName, bool existingAccount);
    ~PeltoRegistrationService() override;

    void serviceExecute(PeltoService *svc) override;

    // Commits the core registration into a new account and key pair; null
    // when the core gives no receipt (its status is in state->status).
    static RegistrationResult *commitRegistration(RegistrationState *state);

    RegistrationState *registration = nullptr;
    RegistrationResult *registrationResult = nullptr;

signals:
    void dbDownloadStarted(bool value) override;

private slots:
    void regCheckSuccess(QNetworkReply *reply, QByteArray replyBytes);
    void regCheckFailure(QNetworkReply *reply, QByteArray replyBytes);
    void regResponse(QNetworkReply *reply, QByteArray replyBytes);
    void regResponseFailure(QNetworkReply *reply, QByteArray replyBytes);

private:
    void finish();
    void failAndClose(const QString &text);
    void disconnectCheckPair();
    void disconnectRegisterPair();
    bool storeAccount();
    void closeCoreRegistration();
    // Takes this registration's files back when it still owns them (once).
    void dropOwnFiles();
    void removeOwnFiles();

    QString sidText;
    // No database file existed when the service was made: the key file and
    // any database file are this registration's own, to remove on failure.
    // With an account already here they are never touched.
    bool ownsLocalFiles = false;
    // The files of the database that was current when the service was made.
    // The clean-up after a failure runs later, in the reaper's thread, when
    // another account may be current: it names these, never the current ones.
    QString ownDatabasePath;
    QString ownKeyPath;
    // What this registration's key file held, and the key it gave: a key
    // file rewritten since (a later registration of the same name) is not
    // this one's to remove, nor is another account's key held now.
    QByteArray ownKeyFileContent;
    QString ownKeyText;
    // This service opened the database file for the first time.
    bool createdDatabase = false;
    // The core registration this service opened; 0 once closed or replaced.
    PeltoRegistrationHandle ownHandle = 0;
};

// The core library's registration, one per process.
extern PeltoRegistrationHandle registrationHandle;

#endif
