#pragma once

// What the friends, new-conversation and edit-friend page tests share: users
// held in memory with their names decoded, a host that records what the pages
// ask of the main window and the session screen, and page grabs.

#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "peltowidgets/UserMember.h"
#include "services/PeltoService.h"
#include "session/PeltoPageHost.h"

#include <QDir>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace FriendsPagesTest {

// A user as the cache holds one: names decoded, picture looked up already.
inline PeltoCore::PeltoUser *makeUser(const QString &id, const QString &alias = QString(), int rowId = 1)
{
    auto *user = new PeltoCore::PeltoUser;
    user->id = rowId;
    user->userIdText = id;
    user->aliasText = alias;
    user->namesDecoded = true;
    user->imageLoaded = true;
    user->userIDHash = QStringLiteral("hash-") + id;
    return user;
}

inline void putItem(PeltoNotifyList &list, const QString &key, PeltoDBObject *object)
{
    list.semaphore.acquire();
    list.items.insert(key, object);
    list.semaphore.release();
}

inline void clearList(PeltoNotifyList &list)
{
    list.semaphore.acquire();
    list.items.clear();
    list.semaphore.release();
}

class RecordingHost : public PeltoPageHost
{
public:
    QString userDisplayName(PeltoCore::PeltoUser *user) override { return user ? user->displayName() : QString(); }
    bool isLoggedInUser(const QString &name) override { return !ownName.isEmpty() && name == ownName; }
    void groupconvoStart(PeltoCore::PeltoConvo *existing) override
    {
        ++convoStarts;
        lastExisting = existing;
    }
    void sendKeyVerificationStart() override
    {
        ++keyRequests;
        if (requestTarget)
            requestTarget->Verified = 2;
    }
    QString accountUserName() override { return ownName; }
    void showError(const QString &text) override { errors.append(text); }
    void toFriend(const QString &id) override { friendRequests.append(id); }
    QList<UserMember *> friendRows() override { return rows; }

    QString ownName;
    QList<UserMember *> rows;
    QStringList errors;
    QStringList friendRequests;
    int convoStarts = 0;
    PeltoCore::PeltoConvo *lastExisting = nullptr;
    int keyRequests = 0;
    PeltoCore::PeltoUser *requestTarget = nullptr;
};

// Pages go to <build>/renders/screens/ScrSession-<objectName>-<state>.png.
inline bool grab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QStringLiteral("/ScrSession-") + name + QStringLiteral(".png"));
}

// Runs the request and waits (bounded) for its completion; false on time-out.
// `success` receives the request's own outcome.
inline bool runRequest(PeltoService *service, bool *success = nullptr)
{
    bool done = false;
    bool ok = false;
    QObject context;
    QObject::connect(service, &PeltoService::serviceExecuteDone, &context,
                     [&](PeltoService *svc) {
                         done = true;
                         ok = svc->success;
                         PeltoService::release(svc);
                     },
                     Qt::QueuedConnection);
    PeltoService::submit(service);
    const bool finished = QTest::qWaitFor([&] { return done; }, 30000);
    if (success)
        *success = ok;
    return finished;
}

} // namespace FriendsPagesTest
