// The console's completion of a conversation find, fed by a real find on a
// real encrypted database: the found or made conversation becomes the open
// one and the request succeeds; a find that fails leaves no conversation open
// and the request failed. Either way the find is no longer set up.

#include "testlib/TestServiceManager.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoConvo.h"
#include "db/PeltoUser.h"
#include "script/PeltoCommandLine.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoConvofindService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"
#include "testlib/UsersTestEnvironment.h"

#include <QtTest>

class TestConvofindConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestServiceManager::start();
        UsersTest::setUpDataDirectory(QStringLiteral("console"));
        const QString key = UsersTest::openFreshDatabase();
        QVERIFY(!key.isEmpty());
        QCOMPARE(UsersTest::openCoreSession(QStringLiteral("console7"), QStringLiteral("console pw 1"), key), 1);
        int status = 0;
        QVERIFY(PeltoCore::PeltoUser::createWithUserName(QStringLiteral("bob4242"), &status));
    }

    void cleanupTestCase()
    {
        stopServiceReaper();
        UsersTest::closeCoreSession();
    }

    void findBecomesTheOpenConvo_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        QTest::newRow("stored user") << QStringLiteral("bob4242") << true;
        QTest::newRow("unknown user") << QStringLiteral("nobody4242") << false;
    }

    void findBecomesTheOpenConvo()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        scriptConsoleState.reset();
        PeltoCommandLine console{QString()};
        auto *find = new PeltoConvofindService;
        find->addUser(id);
        scriptConsoleState.setConvoFind(find);
        connect(find, &PeltoService::serviceExecuteDone, &console, &PeltoCommandLine::convofindDone,
                Qt::QueuedConnection);
        scriptConsoleState.requestState = ScriptConsoleState::Pending;
        PeltoService::submit(find);
        QTRY_COMPARE(scriptConsoleState.requestState.load(), int(ScriptConsoleState::Done));
        QVERIFY(!scriptConsoleState.convoFind());
        QCOMPARE(scriptConsoleState.requestStatus.load(),
                 int(found ? ScriptConsoleState::Success : ScriptConsoleState::Failure));
        PeltoCore::PeltoConvo *open = scriptConsoleState.openConvo();
        QCOMPARE(open != nullptr, found);
        if (found)
            QCOMPARE(PeltoCore::PeltoConvo::findByVGroupId(open->vGroupID), open);
        QTRY_COMPARE(liveServiceCounts[0].load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestConvofindConsole)
#include "tst_convofindconsole.moc"
