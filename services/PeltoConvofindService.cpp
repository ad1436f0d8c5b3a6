/*
 * Resolves a counted set of user IDs to a conversation through the group ID generated for its
 * members. The requester fills userIds with addUser and removeUser; serviceExecute then looks up
 * each user, derives the group ID, searches for the conversation and may create it. One ID without
 * a stored user fails the whole search, whereas findUsers just skips it.
 */
#include "services/PeltoConvofindService.h"

#include "db/PeltoConvo.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "services/PeltoServiceGlobals.h"

#include <QCoreApplication>

PeltoConvofindService::PeltoConvofindService()
    : PeltoService(requestTimeoutMs)
{
}

bool PeltoConvofindService::addUser(const QString &id)
{
    // Has to be asked before the count is raised, since operator[] inserts a missing key with 0.
    // The first add of an ID gives count 1 and true, the second gives 2 and false.
    const bool isNew = !userIds.contains(id);
    userIds[id] += 1;
    return isNew;
}

bool PeltoConvofindService::removeUser(const QString &id)
{
    return userIds.remove(id) > 0;
}

QList<PeltoCore::PeltoUser *> PeltoConvofindService::findUsers()
{
    QList<PeltoCore::PeltoUser *> users;
    for (auto it = userIds.constBegin(); it != userIds.constEnd(); ++it) {
        if (it.key().isEmpty())
            continue;
        if (PeltoCore::PeltoUser *user = PeltoCore::PeltoUser::findByUserId(it.key()))
            users.append(user);
    }
    return users;
}

QString PeltoConvofindService::usersText() const
{
    // QMap keeps its keys sorted, so adding "b" and then "a" gives "a,b".
    return userIds.keys().join(QLatin1Char(','));
}

void PeltoConvofindService::fail(const QString &id)
{
    // The text is looked up in the PeltoService translation context, not in this class's own as tr
    // would do.
    errorText = QLatin1Char('\'') + id + QStringLiteral("' ")
                + QCoreApplication::translate("PeltoService", "is not a valid user name");
    emit serviceExecuted(this);
}

void PeltoConvofindService::finishWith(PeltoCore::PeltoConvo *convo)
{
    // The conversation may be null: with create off and nothing found, the service still succeeds,
    // so a requester has to check result as well as success.
    result = convo;
    success = true;
    emit serviceExecuted(this);
}

void PeltoConvofindService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    // The close waits for this work, or it finds the close begun and leaves
    // the store alone.
    if (!beginSessionWork()) {
        errorText = tr("Logged out");
        emit serviceExecuted(this);
        return;
    }
    // The loop walks a copy, which is cheap because QMap shares its data until one side is
    // changed.
    const QMap<QString, int> ids = userIds;
    QList<PeltoCore::PeltoUser *> members;
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
        // findByUserId looks the alias hash up with a bound value.
        PeltoCore::PeltoUser *user = it.key().isEmpty() ? nullptr : PeltoCore::PeltoUser::findByUserId(it.key());
        // An empty ID is refused like an unknown one. It sorts first in the map, so it is the one
        // named in the error.
        if (!user) {
            fail(it.key());
            return;
        }
        members.append(user);
    }
    // Starts at 0, so only a status of 1 set by generateVGroupId counts as success.
    int status = 0;
    const QString vGroupId = generateVGroupId(members, &status);
    // Every stored conversation carries the group ID the core made for its
    // members; without one nothing can be found or stored.
    if (status != 1 || vGroupId.isEmpty()) {
        errorText = tr("No conversation members");
        emit serviceExecuted(this);
        return;
    }
    PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::findByVGroupId(vGroupId);
    if (!convo && create)
        convo = createConvo(vGroupId, members);
    finishWith(convo);
}

PeltoCore::PeltoConvo *PeltoConvofindService::createConvo(const QString &vGroupId,
                                                          const QList<PeltoCore::PeltoUser *> &members)
{
    PeltoCore::PeltoConvo *convo =
        PeltoCore::PeltoConvo::PeltoConvoFromMembers(vGroupId, QString(), members, destructTime);
    // The tag is for groups only: with two members it is set, with one the conversation keeps none
    // from here.
    if (convo && members.size() > 1)
        convo->setVGroupTag(groupTag);
    return convo;
}
