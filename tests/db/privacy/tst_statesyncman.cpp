// The state sync manager's offer of the messages still flagged after a login,
// while the GUI removes conversations from the cache (and frees them behind
// the announcements): what it looks up stays alive while it uses it.

#include <QtTest>

#include <atomic>
#include <thread>

#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoStateSyncMan.h"
#include "db/PeltoUser.h"
#include "testlib/UsersTestEnvironment.h"

using PeltoCore::PeltoConvo;
using PeltoCore::PeltoInbox;
using PeltoCore::PeltoUser;

namespace {

int flaggedRows()
{
    return UsersTest::rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE needsSync = 1"));
}

} // namespace

class TestStateSyncMan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UsersTest::setUpDataDirectory(QStringLiteral("statesync"));
        const QString key = UsersTest::openFreshDatabase();
        QVERIFY(!key.isEmpty());
        QCOMPARE(UsersTest::openCoreSession(QStringLiteral("syncer01"), QStringLiteral("a good password 1"), key), 1);
        int status = 0;
        PeltoUser *sender = PeltoUser::createWithUserName(QStringLiteral("sender01"), &status);
        QVERIFY(sender);
        for (int c = 0; c < 3; ++c) {
            PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-sync-%1").arg(c), QString(),
                                                                  {sender}, -1);
            QVERIFY(convo);
            for (int m = 0; m < 4; ++m) {
                const QString id = QStringLiteral("%1-%2").arg(c).arg(m);
                PeltoInbox *inbox = PeltoInbox::PeltoInboxFromCheck(
                    QStringLiteral("srv") + id, QStringLiteral("obs") + id, QString(), QStringLiteral("1000"),
                    1000 + m, 0, QString(), sender->userIDHash, QByteArray(), QByteArray(), false, 0);
                inbox->setEncryptedBody("sealed body bytes");
                inbox->writeBodyFile();
                inbox->needsSync = true;
                inbox->modified = true;
                inbox->save();
                convo->addMessage(inbox);
            }
        }
        QCOMPARE(flaggedRows(), 12);
    }

    void cleanupTestCase()
    {
        closeDatabase();
        QCoreApplication::sendPostedEvents();
        UsersTest::closeCoreSession();
    }

    // Without the request framework each message found is flagged again
    // and saved; meanwhile the cache is emptied and filled again and again.
    void pendingOfferedWhileConversationsGo()
    {
        PeltoCore::PeltoStateSyncMan manager(QStringLiteral("app-id"));
        std::atomic<bool> done{false};
        std::thread login([&] {
            for (int i = 0; i < 40; ++i)
                manager.syncPending();
            done = true;
        });
        int removals = 0;
        while (!done) {
            convoCache.takeAllAndDispose();
            QCoreApplication::sendPostedEvents();
            PeltoConvo::convoList();
            ++removals;
        }
        login.join();
        QVERIFY(removals > 0);
        QCOMPARE(flaggedRows(), 12);
    }
};

QTEST_MAIN(TestStateSyncMan)
#include "tst_statesyncman.moc"
