#ifndef PELTOCONTACTMAN_H
#define PELTOCONTACTMAN_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

#include "app/PeltoCoreBridge.h"
#include "db/PeltoManager.h"

class PeltoService;

namespace PeltoCore {

class PeltoAccount;
class PeltoUser;

// What the server is asked about one imported address-book entry: its ID
// text, name, e-mail addresses and phone numbers in E.164 form. The contact
// import fills these from its records.
struct PeltoContactIds
{
    QString id;
    QString name;
    QStringList emails;
    QStringList phones;

    // The number of identifiers (e-mail addresses and phone numbers).
    int identifierCount() const { return emails.size() + phones.size(); }
};

struct PeltoBackupResult
{
    QList<PeltoUser *> users; // owned by the user cache
    qint32 version = 0;
};

struct PeltoContactQueryResult
{
    QList<PeltoUser *> users; // owned by the user cache
    qint32 status = 0;
};

// The local side of the contact backup (the account's friends, stored on the
// server as one versioned backup made by the core) and the owner of the
// friend finder.
//
// Threads: lives in its own thread from the end of the constructor; its slots
// (the requests' completions) run there. sendBackup, getBackup, syncBackup,
// flushBackup, startFriendFinder and stopFriendFinder run in the caller's
// thread (GUI, a request's, the login's, the closing one); the request texts
// and results in the calling request's thread, several at once (backup,
// validator and friend-finder requests). Every mutable member is atomic
// (`busy`, `friendFinderEnabled`, the running finder, the change counts; the
// status word through noteStatus), the finder's start and stop pair up under
// finderLock, and the account pointer is set at construction and only read
// after (the account has its own rule). The cached users it walks are held
// while it uses them: a pause or the close may empty the cache meanwhile.
class PeltoContactMan : public QObject, public PeltoManager
{
    Q_OBJECT

public:
    // Builds and submits one request, connecting its completion to the
    // manager's slot of that kind, and returns it. Installed by the session.
    // The backup makers block the calling thread until the request type is
    // free.
    struct RequestMakers
    {
        std::function<PeltoService *(PeltoContactMan *)> toBackup;
        std::function<PeltoService *(PeltoContactMan *)> fromBackup;
        std::function<PeltoService *(PeltoContactMan *)> friendFinder;
        // Sets a friend finder's stop flag and wakes its wait.
        std::function<void(PeltoService *)> stopFinder;
        std::function<void(PeltoService *)> release;
    };
    static void setRequestMakers(const RequestMakers &makers);

    // Loads every stored user into the user cache.
    explicit PeltoContactMan(PeltoAccount *account);
    ~PeltoContactMan() override;

    void sendBackup();
    void getBackup();
    // The login's decision: -1 (no version) or a newer server version
    // fetches, otherwise a pending change is uploaded.
    void syncBackup(qint32 serverVersion);
    void flushBackup();
    void startFriendFinder();
    void stopFriendFinder();

    // --- the backup requests ---------------------------------------------------------
    QString backupRequest(int *status);
    // The sealed backup of backupContacts; records the change count it holds.
    QByteArray backupUploadData();
    QString setBackupRequest(const QByteArray &data);
    // Null when the reply carries no backup; *status gets the server code.
    PeltoBackupResult *processBackupResult(const QByteArray &reply, int *status);
    // True when the backup replaced the local users (version 0 or newer).
    bool applyBackup(PeltoBackupResult *result);
    // Held: the caller drops each (PeltoDBObject::drop) when done.
    QList<PeltoUser *> backupContacts();
    // The upload request ends: with success the account's needsBackup is
    // cleared unless a change arrived after its data was taken, so that
    // change goes out with the next upload.
    void backupUploaded(bool succeeded);

    // --- friend finder and contact validator ------------------------------------------
    static PeltoContactBookEntry *contactBookEntry(const PeltoContactIds &contact);
    QString contactQueryRequest(const PeltoContactIds &contact, const QString &text, int *status);
    QString contactScanRequest(const QList<PeltoContactIds> &contacts, const QString &text, int *status);
    PeltoContactQueryResult *processContactQueryResult(const QByteArray &reply, const QString &text, bool stamp);

    PeltoAccount *account() const { return sessionAccount; }

    // Friend finders started and not yet handed back (friendFinderDone).
    std::atomic<int> findersAlive{0};
    std::atomic<bool> busy{false};
    std::atomic<bool> friendFinderEnabled{false};

public slots:
    void getBackupDone(PeltoService *s);
    void sendBackupDone(PeltoService *s);
    void friendFinderDone(PeltoService *s);

private:
    QThread thread;
    PeltoAccount *sessionAccount = nullptr; // the session's
    std::atomic<PeltoService *> runningFinder{nullptr};
    // Start and stop come from different threads; a start that passed its
    // check before a stop must not leave a finder nobody stops.
    QMutex finderLock;
    // Changes that the backup carries, counted; the upload records the count
    // its data held.
    std::atomic<quint64> changeCount{0};
    std::atomic<quint64> uploadedCount{0};
    // An upload succeeded while a later change waited: send it next.
    std::atomic<bool> followUpWanted{false};

    static RequestMakers makers();
    void hideUsersMissingFromBackup(const QList<PeltoUser *> &kept);

public:
    // Called for every change that the backup carries (the user setters).
    void noteChange() { ++changeCount; }
};

} // namespace PeltoCore

#endif
