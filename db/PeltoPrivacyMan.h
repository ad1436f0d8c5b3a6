#ifndef PELTOPRIVACYMAN_H
#define PELTOPRIVACYMAN_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

#include "db/PeltoDBObject.h"

class PeltoService;
class QSqlRelationalTableModel;

namespace PeltoCore {

class PeltoAccount;
class PeltoUser;

// The account's privacy list: a block list (type 0, its users cannot message
// the account) or an allow list (type 1, only its users can). The server holds
// the list; this keeps the mode, the list time and the members, builds the
// request texts through the core and stores the row "Pelto_PrivacyMan" and
// each member's onPrivacyList flag.
//
// Threads: lives in its own thread from the end of the constructor;
// runUpdateService and privacyDone run there (doListUpdate from any thread
// arrives queued), and the pending request is that thread's alone. The
// request texts and result processing run in the calling request's thread
// (block, list and mode requests may run at once), resetList also in the
// login's; the block-list page (GUI), the login and the console read the
// mode, the time and the members meanwhile. So `lastUpdate` and `type` are
// atomic and the member list changes only under membersGuard, handed out as
// a copy that shares no data with it. The destructor runs in the closing thread: it waits for the
// manager's thread before it looks at the pending request.
class PeltoPrivacyMan : public QObject, public PeltoDBObject
{
    Q_OBJECT

public:
    // Builds and submits the full fetch, connecting its completion to
    // privacyDone; returns it. Installed by the session; runs in the
    // manager's thread and may block there until the request type is free.
    using GetlistMaker = std::function<PeltoService *(PeltoPrivacyMan *man)>;
    using RequestRelease = std::function<void(PeltoService *)>;
    static void setRequestMaker(GetlistMaker maker, RequestRelease release);

    // Loads the row of the account's id and hands the list to the core.
    explicit PeltoPrivacyMan(PeltoAccount *account);
    ~PeltoPrivacyMan() override;

    bool save() override;
    void emptyOperation() override {}
    static QSqlRelationalTableModel *tableModel();
    static QSqlRecord newRecord();

    // Request texts: empty (or null) text on failure, status out.
    QString blockUserRequest(PeltoUser *user, int *status);
    QString blockUserIdRequest(const QString &userId, int *status);
    QString unblockUserRequest(PeltoUser *user, int *status);
    QString unblockUserIdRequest(const QString &userId, int *status);
    QString updateListRequest(int *status);
    QString switchModeRequest(int mode, int *status);

    void resetTimestamp();
    // `add` selects whether the core adds the user to its copy of the list
    // (true) or takes it out.
    int processAddRemoveResult(const QByteArray &reply, bool add, PeltoUser *user, int *status);
    int processModeResult(const QByteArray &reply, int *status);
    int processListResult(const QByteArray &reply, int *status);

    // Every member off the list, lastUpdate 0, saved, then a full fetch.
    void resetList();
    void setList(const QList<PeltoUser *> &users, int mode, qint64 time);
    // A copy of the members (looked up by the stored flag while the held list
    // is empty). Any thread.
    QList<PeltoUser *> users();
    QList<PeltoUser *> userList() { return users(); }
    // Adds or takes out one member of the held list (the block request).
    void addMember(PeltoUser *user);
    void removeMember(PeltoUser *user);
    int importIntoSession();

    std::atomic<qint64> lastUpdate{1};
    std::atomic<qint32> type{0};

signals:
    void doListUpdate();

public slots:
    void runUpdateService();
    void privacyDone(PeltoService *svc);

private:
    QThread thread;
    PeltoService *pendingRequest = nullptr; // the manager's thread's
    QMutex membersGuard;
    QList<PeltoUser *> members; // guarded by membersGuard

    void loadStoredRow();
    QString userRequest(PeltoUser *user, bool block, int *status);
    QString userIdRequest(const QString &userId, bool block, int *status);
    void dropMember(PeltoUser *user);
};

} // namespace PeltoCore

#endif
