// New messages in a conversation: the balloon's title and count, and the
// sound, against real conversations in an encrypted database with a core
// session.

#include "RecordingSoundPort.h"
#include "FakeTrayPort.h"

#include "db/PeltoConvo.h"
#include "db/PeltoUser.h"
#include "mainwindow/PeltoMessageNotices.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/PeltoSounds.h"
#include "mainwindow/PeltoTray.h"
#include "mainwindow/SoundPort.h"
#include "testlib/UsersTestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

using PeltoCore::PeltoConvo;
using PeltoCore::PeltoUser;


// Calls PeltoMessageNotices::notifyNewMessages with a tray port and a sound port that record what
// reaches them, then compares those records. The two users are created once and shared, while each
// test builds its own settings, window, tray, sounds and conversation around them. The users and
// conversations need the open database and core session, so initTestCase has to succeed first.
// Apart from the records, the tests look at the conversation's last sender and at the change
// signal of the global conversation cache.
class tst_MessageNotices : public QObject
{
    Q_OBJECT

    PeltoUser *alice = nullptr;
    PeltoUser *bob = nullptr;
    // Raised before use, so the first group id is g-notice-1. The tests share one database, and
    // the counter keeps their conversations from getting the same id.
    int groups = 0;

    PeltoConvo *newConvo(const QList<PeltoUser *> &members, const QString &tag)
    {
        return PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-notice-%1").arg(++groups), tag, members, -1);
    }

private slots:
    void initTestCase()
    {
        // Qt would otherwise report the executable's name as the application name, so this comes
        // before the data directory and database are set up.
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        UsersTest::setUpDataDirectory(QStringLiteral("notices"));
        const QString key = UsersTest::openFreshDatabase();
        QVERIFY(!key.isEmpty());
        // The core session takes the key that opening the database returned, which fixes the order
        // of these two steps.
        QCOMPARE(UsersTest::openCoreSession(QStringLiteral("owner01"), QStringLiteral("a password"), key), 1);
        PeltoConvo::attachToSession();
        int status = 0;
        alice = PeltoUser::createWithUserName(QStringLiteral("alice2042"), &status);
        bob = PeltoUser::createWithUserName(QStringLiteral("bob77x"), &status);
        // The status values are not looked at; a null pointer is what counts as failure. When
        // initTestCase fails, Qt Test runs none of the tests, so they can use both users without
        // checking.
        QVERIFY(alice && bob);
    }

    void cleanupTestCase()
    {
        // Conversations let go of the session while it and the database are still open.
        PeltoConvo::detachFromSession();
        closeDatabase();
        UsersTest::closeCoreSession();
    }

    // Runs before each test and each data row, so the TrayConvos value that one test stores can't
    // switch off the balloons another one expects.
    void init() { PeltoSettings().clear(); }

    void balloonNamesSenderOrGroup_data()
    {
        QTest::addColumn<int>("memberCount");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("title");
        QTest::newRow("one member") << 1 << "" << "alice2042";
        // The tag counts only for a group: with a single member the title stays the member's name,
        // even though "Trip" is set.
        QTest::newRow("one member with a group name") << 1 << "Trip" << "alice2042";
        QTest::newRow("group without a name") << 2 << "" << "alice2042";
        // The angle brackets and ampersand must arrive unchanged, neither escaped nor taken as
        // markup.
        QTest::newRow("named group") << 2 << "Trip <2027> & co" << "Trip <2027> & co";
    }

    // A conversation without a last sender takes its first member, saved
    // and announced, before the balloon names anyone.
    void balloonNamesSenderOrGroup()
    {
        QFETCH(int, memberCount);
        QFETCH(QString, tag);
        QFETCH(QString, title);
        PeltoSettings settings;
        QWidget window;
        auto *port = new FakeTrayPort;
        PeltoTray tray(settings, port, nullptr, &window);
        QStringList heard;
        PeltoSounds sounds(settings, new RecordingSoundPort(&heard));
        PeltoMessageNotices notices(settings, sounds, tray);

        const QList<PeltoUser *> members = memberCount == 1 ? QList<PeltoUser *>{alice}
                                                            : QList<PeltoUser *>{alice, bob};
        PeltoConvo *convo = newConvo(members, tag);
        // The balloon text takes its number from this field: 3 here gives "3 new message(s)
        // waiting".
        convo->unreadMessages = 3;
        QCOMPARE(convo->lastUserValue, nullptr);
        // Set up after the conversation exists, so the count of 1 below covers the notification
        // alone and not the creation.
        QSignalSpy changed(&convoCache, &PeltoNotifyList::changedItem);

        // The null second argument says that no conversation is on screen, so the sound is
        // expected as well.
        notices.notifyNewMessages(convo, nullptr);
        QCOMPARE(port->messages.size(), 1);
        QCOMPARE(port->messages.first().first, title);
        QCOMPARE(port->messages.first().second, QStringLiteral("3 new message(s) waiting"));
        QCOMPARE(convo->lastUserValue, alice);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(heard, QStringList{QStringLiteral(":/audio/pelto_incoming.wav")});
    }

    // The conversation on screen makes no sound but still gets its balloon.
    void openConversationIsSilent()
    {
        PeltoSettings settings;
        QWidget window;
        auto *port = new FakeTrayPort;
        PeltoTray tray(settings, port, nullptr, &window);
        QStringList heard;
        PeltoSounds sounds(settings, new RecordingSoundPort(&heard));
        PeltoMessageNotices notices(settings, sounds, tray);
        PeltoConvo *convo = newConvo({bob}, QString());
        convo->unreadMessages = 1;

        // Passing the conversation's own message list marks it as the one on screen; that is the
        // only difference that silences the sound.
        notices.notifyNewMessages(convo, &convo->messageList);
        QVERIFY(heard.isEmpty());
        QCOMPARE(port->messages.size(), 1);
        QCOMPARE(port->messages.first().first, QStringLiteral("bob77x"));
        QCOMPARE(port->messages.first().second, QStringLiteral("1 new message(s) waiting"));
    }

    // With balloons off nothing is asked of the conversation.
    void balloonsOffLeaveTheConversationAlone()
    {
        PeltoSettings settings;
        settings.setValue(PeltoSettings::TrayConvos, false);
        QWidget window;
        auto *port = new FakeTrayPort;
        PeltoTray tray(settings, port, nullptr, &window);
        QStringList heard;
        PeltoSounds sounds(settings, new RecordingSoundPort(&heard));
        PeltoMessageNotices notices(settings, sounds, tray);
        PeltoConvo *convo = newConvo({alice, bob}, QString());
        QSignalSpy changed(&convoCache, &PeltoNotifyList::changedItem);

        notices.notifyNewMessages(convo, nullptr);
        QVERIFY(port->messages.isEmpty());
        // In a balloon test the same missing sender would be filled with the first member. Here it
        // stays null and no change is announced.
        QCOMPARE(convo->lastUserValue, nullptr);
        QCOMPARE(changed.count(), 0);
        // The sound doesn't depend on the balloon setting, so it is still heard once.
        QCOMPARE(heard.size(), 1);
    }
};

QTEST_MAIN(tst_MessageNotices)
#include "tst_messagenotices.moc"
