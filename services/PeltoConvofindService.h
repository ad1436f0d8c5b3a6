#ifndef PELTOCONVOFINDSERVICE_H
#define PELTOCONVOFINDSERVICE_H

#include "services/PeltoService.h"

#include <QList>
#include <QMap>
#include <QString>

namespace PeltoCore {
class PeltoConvo;
class PeltoUser;
}

// Turns a set of user IDs into the one conversation those users share with
// the logged-in user: the cached or stored conversation of their group ID,
// or, when none exists and `create` is set, a new stored one. The group ID
// depends only on the set, so the order in which IDs are added does not
// matter. Local work in a service thread; nothing is posted. Type 0.
//
// Threads: the requester fills the IDs, the group tag and the destruct time
// before submission; serviceExecute runs in the service's own thread and takes
// the conversation cache's, the user cache's and the database's semaphores one
// at a time. The result belongs to the conversation cache, never to the service.
class PeltoConvofindService : public PeltoService
{
    Q_OBJECT
public:
    PeltoConvofindService();

    void serviceExecute(PeltoService *svc) override;

    // One more reference to the ID; true when it was not counted before.
    bool addUser(const QString &id);
    // Drops the ID whatever its count; true when it was there.
    bool removeUser(const QString &id);
    // The stored users of the non-empty IDs, in the map's order; IDs without a
    // stored user are skipped.
    QList<PeltoCore::PeltoUser *> findUsers();
    // The IDs joined with ",", in the map's order.
    QString usersText() const;

    PeltoCore::PeltoConvo *result = nullptr;
    bool create = true;
    QString groupTag;        // the name of a new conversation of more than one member
    int destructTime = -1;   // seconds of a new conversation; -1 follows the account default
    QMap<QString, int> userIds;

private:
    void fail(const QString &id);
    void finishWith(PeltoCore::PeltoConvo *convo);
    PeltoCore::PeltoConvo *createConvo(const QString &vGroupId, const QList<PeltoCore::PeltoUser *> &members);
};

#endif
