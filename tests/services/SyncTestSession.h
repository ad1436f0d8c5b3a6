#ifndef SYNCTESTSESSION_H
#define SYNCTESTSESSION_H

// A logged-in session for the state sync and key update tests: Bob,
// registered with the in-process fake server and logged in through the
// session context, with a conversation holding stored incoming messages.
// The requests themselves go to a loopback port where nobody listens, so
// each fails at the transport at once.

#include <QFile>
#include <QTest>

#include "ServiceTestSupport.h"
#include "testlib/SessionTestAccounts.h"
#include "testlib/SessionTestLogin.h"
#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoUser.h"

namespace SyncTest {

inline void useServerOutOfReach()
{
    PeltoUtil::useServer(QStringLiteral("https://127.0.0.1:1/service/110/src"), serverCredential);
}

// Logs Bob in; the session context is current afterwards.
inline bool logInBob(FakeServer &server, const QString &name)
{
    const QString sid = QStringLiteral("sync-test-sid");
    UsersTest::setUpDataDirectory(name);
    const SessionTest::RegisteredAccount bob =
        SessionTest::registerAccount(server, name + QStringLiteral("bob"), QStringLiteral("Bob's long password 1"), sid);
    QFile::remove(databaseFilePath());
    bool lockedOut = false;
    if (bob.appID.isEmpty() || !openDatabase(bob.dbKey, lockedOut))
        return false;
    databaseKeyText = bob.dbKey;
    delete SessionTest::storeAccount(bob, 100);
    return SessionTest::logInSession(server, bob.password, sid);
}

// An incoming message stored in the conversation, opened and destroyed an
// hour from now on the application clock.
inline PeltoCore::PeltoInbox *storedInbox(PeltoCore::PeltoConvo *convo, const QString &id, bool needsSync)
{
    auto *inbox = PeltoCore::PeltoInbox::PeltoInboxFromCheck(
        QStringLiteral("srv") + id, QStringLiteral("obs") + id, convo->vGroupID, QStringLiteral("1000"),
        qint32(currentUnixTime()), 0, QString(), QString(), QByteArray(), QByteArray(), false, 0);
    inbox->updateDestructTime(int(PeltoClockLink::currentTime() + 3600));
    inbox->needsSync = needsSync;
    convo->addMessage(inbox);
    inbox->modified = true;
    inbox->save();
    return inbox;
}

inline bool storedNeedsSync(const QString &msgId)
{
    QSqlQuery query = execQuery(QStringLiteral("SELECT needsSync FROM Pelto_Message WHERE msgID = ?"), {msgId});
    const bool flagged = query.next() && query.value(0).toInt() == 1;
    query.finish();
    return flagged;
}

} // namespace SyncTest

#endif
