#ifndef PELTOSESSIONCONTEXT_H
#define PELTOSESSIONCONTEXT_H

// The one logged-in session: it opens the core session from the account's
// saved context, owns the account row, the application clock, the shredder,
// the key-pair factory and the account information, starts the session when
// the server has accepted the login, and tears all of it down at logout.
//
// Threads: the login request builds the context and calls loginRequest and
// processLoginResponse in its own thread (a re-login does so again while the
// session runs); closeSession runs in the GUI thread (logout, quit) or the
// script console's thread, while no login request of this session is alive;
// the GUI, the console and the requests' threads (a send started from a
// conversation find, the password change, the friend finder) read and set it
// meanwhile. One rule: the owned objects' pointers, `strings`, `appIdCache`
// and `userNameCache` (set by the constructor) and `clock` (set by the first
// startSession) are set by the login request's thread before it reports
// done, which hands them on, and are not changed until the close; every
// value that changes later (`status`, the TTL and time-out caches,
// `paused`, `pausedAt`, `friendFinderLimit`) is atomic, and `status` has one
// writer, the login request's thread. A request that reads the context on its
// own thread holds it through a PeltoSessionContext::Hold: closeSession
// clears the current pointer first and deletes the context only when no
// Hold is left.
//
// The background managers of the privacy list, contacts, user key updates
// and state sync are made by their own code: each gets its field below, is
// made in the constructor (after the account information), told about the
// login reply in processLoginResponse, stopped in closeSession before the
// key-pair factory goes, and deleted by the destructor before the account.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

#include "app/PeltoLoginResult.h"
#include "app/PeltoPasswordCacheSession.h"

class PeltoAccountInfo;
class PeltoAppClock;
class PeltoResourceStrings;
class PeltoShredder;
struct PeltoLinkedId;

namespace PeltoCore {
class PeltoAccount;
class PeltoContactMan;
class PeltoPrivacyMan;
class PeltoStateSyncMan;
class PeltoUser;
class PeltoUserKeyUpdateMan;
}

class PeltoSessionContext : public PeltoPasswordCacheSession
{
public:
    // Opens the core session for the account. Afterwards `status` is 1 when
    // the session is open and this object is the current context; it then
    // owns the account. Otherwise `status` holds the failure (-5 when another
    // context is current, -1 for an empty password or SID, else the core's),
    // nothing was made, the account stays the caller's, and the caller deletes
    // this object.
    PeltoSessionContext(PeltoCore::PeltoAccount *account, const QString &password, const QString &sid,
                        PeltoResourceStrings *strings);
    ~PeltoSessionContext() override;
    PeltoSessionContext(const PeltoSessionContext &) = delete;
    PeltoSessionContext &operator=(const PeltoSessionContext &) = delete;

    // Keeps the current context alive while a request's thread reads it;
    // null when nobody is logged in or the session is closing. Held only
    // for a slot's synchronous work, never across a wait for the network,
    // and never by a thread that closes the session.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        PeltoSessionContext *context() const { return held; }

    private:
        PeltoSessionContext *held = nullptr;
    };

    // The current context, or null while nobody is logged in.
    static PeltoSessionContext *current();
    // True only while closeSession runs (the services' one flag).
    static bool isLoggingOut();

    // Starts the clock (or sets it to serverTime unless keepClock), makes the
    // key-pair factory once, runs the message and key housekeeping and starts
    // the shredder when the account has it on.
    void startSession(qint64 serverTime, bool keepClock);
    // Hands the server's login reply to the core; with server code 0 starts
    // the session, deletes the messages the server lists as gone and checks
    // the key stock. The result is the caller's (null only when the context
    // is not open).
    PeltoLoginResult *processLoginResponse(const QByteArray &reply);
    // The login request text, carrying the IDs of verified received
    // messages; empty, with the core's status in `status`, when it cannot be
    // built (or the context did not open).
    QString loginRequest(const QString &pushId, bool relogin);
    // Stops the clock and the shredder and empties the user cache.
    void pauseSession();

    // The account's default time to live in seconds (86400 when unset or
    // when the core cannot open it), read once; -1 when the context did not
    // open.
    qint32 defaultTtl();
    // Seals seconds with the session and stores them; returns the status
    // (as the calls below: the caller's, never written into `status`).
    int setDefaultTtl(qint32 seconds);
    // The account's session time-out in seconds (3600 when unset; the
    // saved-password marker while a password is saved), read once.
    qint32 sessionTimeout();
    int setSessionTimeout(qint32 seconds);
    // Writes the saved-password cache for this account; returns the status.
    int savePasswordCache(const QString &password);
    // The detail text of this installation in the account's device list.
    QString thisDeviceText();

    // Closes the current session: waits for the account's requests, stops
    // the factory, shredder and clock, empties the caches (a deletedItem per
    // object), closes the database, clears the current pointer, waits for
    // every Hold, deletes the context and closes the core session. 1, or 0
    // without a current context. A call on another thread while a close runs
    // processes that thread's events until the close is over, and gives 0;
    // a call from inside the close on its own thread (an event its wait
    // delivers) gives 0 at once.
    static int closeSession();
    // closeSession when a context exists, then drops and closes the database;
    // nothing from inside a close on its own thread, which closes it itself.
    static void closeSessionAndDropDatabase();
    static int openSavedSession(PeltoCore::PeltoAccount *account, const QString &password, const QString &key,
                                const QString &sid, int number);
    // Logs the held core session out and holds none; returns the old handle.
    static quint32 logoutCoreSession();

    // --- Core operations of the logged-in user (status into *holder) ---------------
    static QString userName(int *holder);
    static QString appId(int *holder);
    static QString coreVersionText();
    static QString passwordFromCache(const QString &sid, const QByteArray &first, const QByteArray &second,
                                     int *status);
    static qint64 decryptNumber(const QByteArray &data, qint64 fallback, int *holder);
    static QByteArray encryptNumber(qint64 value, int *holder);
    static QString passwordChangeFromOtherDeviceRequest(const QString &newPassword);
    static QString initPasswordChangeRequest(const QString &oldPassword, const QString &newPassword,
                                             const QList<PeltoLinkedId> &linkedIds,
                                             const QList<PeltoCore::PeltoUser *> &users, qint32 number,
                                             QByteArray *extra);
    static QString loginRequestString(int *holder, const QString &pushId, bool relogin, const QStringList &msgIds);
    static PeltoLoginResult *parseLoginReply(const QByteArray &reply);

    // --- PeltoPasswordCacheSession ------------------------------------------------------
    qint32 sessionTimeoutCache() const override;
    void setSessionTimeoutCache(qint32 seconds) override;
    QByteArray sealedSessionTimeout() const override;
    void storeSealedSessionTimeout(const QByteArray &sealed) override;

    // The status of the opening (set by the constructor) and then of the last
    // login request built: written only by the login request's thread, read
    // by any. The other core calls made through the context (the password
    // cache, the sealed settings) give their status to their caller only, so
    // a refused side call never fails the session's later logins.
    std::atomic<qint32> status{1};
    // Read once before the context becomes current; fixed from then on.
    QString appIdCache;
    std::atomic<qint32> sessionTimeoutSeconds{0};  // 0 = not read yet
    std::atomic<qint32> defaultTtlCache{0};        // 0 = not read yet
    PeltoAppClock *clock = nullptr;
    PeltoCore::PeltoAccount *account = nullptr;
    PeltoCore::PeltoPrivacyMan *privacyMan = nullptr;    // own thread
    PeltoAccountInfo *accountInfo = nullptr;
    PeltoCore::PeltoContactMan *contactMan = nullptr;    // own thread
    PeltoResourceStrings *strings = nullptr; // not owned
    std::atomic<bool> paused{false};
    std::atomic<qint32> pausedAt{0};
    PeltoCore::PeltoUserKeyUpdateMan *keyUpdateMan = nullptr; // own thread
    PeltoCore::PeltoStateSyncMan *stateSyncMan = nullptr;     // own thread
    PeltoShredder *shredder = nullptr;
    // Set by each login reply (a re-login's too) while the friend finder reads it.
    std::atomic<qint32> friendFinderLimit{0};
    // Read once before the context becomes current; fixed from then on.
    QString userNameCache;

private:
    bool opened = false;

    void becomeCurrent();
    static void retireCurrent(PeltoSessionContext *context);
    void linkStoredObjects();
    QStringList verifiedMessageIds() const;
    void deleteListedMessages(const QStringList &msgIds);

    // The privacy-list and contact managers (PeltoSessionContextPrivacy.cpp).
    void makePrivacyMan();
    void makeContactMan();
    void privacyAndBackupAtLogin(const PeltoLoginResult &result);
    void flushBackupAndStopFinder();
    void waitForFriendFinder();
    void dropPrivacyAndContactMen();

    // The user key update and state sync managers (PeltoSessionContextSync.cpp).
    void makeSyncManagers();
    void stopSyncManagers();
    void deleteSyncManagers();

    // The key-pair upload as the key-pair factory's request and the account
    // default that message sends read (PeltoSessionContextSend.cpp).
    void installSendRequests();
    static void removeSendRequests();
};

#endif
