// The service commands in-process on a real encrypted database and core
// session, without a server: what they refuse before any request, the
// requests they do not repeat, the file-name check of "$userid", the staged
// attachments, the voice clips "sendaudio" takes, the conversation find's
// user set, and a session closed outside the console.

#include "testlib/TestServiceManager.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoResendAll.h"
#include "script/PeltoScriptCommand.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariables.h"
#include "script/PeltoSendAudio.h"
#include "script/PeltoServiceScriptCommands.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoConvofindService.h"
#include "services/PeltoServiceGlobals.h"
#include "testlib/UsersTestEnvironment.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestServiceCommands : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PeltoCommandLine> console;

    // Runs a command as the interpreter does: the check, then the action.
    static bool run(const QString &line)
    {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        PeltoScriptCommand *command = scriptCommandTable.value(words.first());
        if (!command || !command->check(words))
            return false;
        return command->execute(words, true);
    }

    static bool requestPending() { return scriptConsoleState.requestState != ScriptConsoleState::Idle; }

private slots:
    void initTestCase()
    {
        TestServiceManager::start();
        QVERIFY(registerAllScriptCommands());
        UsersTest::setUpDataDirectory(QStringLiteral("commands"));
        const QString key = UsersTest::openFreshDatabase();
        QVERIFY(!key.isEmpty());
        QCOMPARE(UsersTest::openCoreSession(QStringLiteral("console8"), QStringLiteral("console pw 2"), key), 1);
        int status = 0;
        QVERIFY(PeltoCore::PeltoUser::createWithUserName(QStringLiteral("bob4343"), &status));
    }

    void cleanupTestCase()
    {
        scriptConsoleState.reset();
        stopServiceReaper();
        // The session's end frees what its caches hold (the account's own
        // user among them), as a logout does.
        closeDatabase();
        UsersTest::closeCoreSession();
    }

    void init()
    {
        scriptConsoleState.reset();
        console = std::make_unique<PeltoCommandLine>(QString());
        scriptConsoleState.setConsoleObject(console.get());
        // The completions run in this thread: waiting processes its events.
        scriptConsoleState.sleep = [](int ms) { QTest::qWait(ms); };
        // Logged in as far as the console knows; there is no session context.
        scriptConsoleState.loggedIn = true;
    }

    // A re-send waits up to a minute; meanwhile another thread may delete a
    // later unsent message of the conversation. "resendall" then skips it
    // without reading it.
    void resendallSkipsAMessageDeletedMeanwhile()
    {
        PeltoCore::PeltoConvo convo(-1);
        PeltoCore::PeltoOutbox *unsent[2] = {new PeltoCore::PeltoOutbox, new PeltoCore::PeltoOutbox};
        for (int i = 0; i < 2; ++i) {
            unsent[i]->id = 10 + i;
            unsent[i]->type = QStringLiteral("1x");
            unsent[i]->setTempMsgId(QStringLiteral("temp%1").arg(i));
            convo.messageList.items.insert(unsent[i]->msgId(), unsent[i]);
        }
        const QString firstKey = unsent[0]->msgId();
        const QString secondKey = unsent[1]->msgId();

        ScriptConsoleState &state = scriptConsoleState;
        // No console to report to: each re-send is made, then dropped.
        state.setConsoleObject(nullptr);
        state.setOpenConvo(&convo);
        // Each re-send first waits out the back-off; during the first one
        // the second message is deleted, as a cleanup or the GUI would.
        state.sendFailures = 1;
        int backOffs = 0;
        state.sleep = [&](int) {
            if (++backOffs != 1)
                return;
            QMutexLocker kept(&PeltoCore::PeltoConvo::cleanupLock());
            convo.messageList.semaphore.acquire();
            PeltoDBObject *gone = convo.messageList.items.take(secondKey);
            convo.messageList.semaphore.release();
            delete gone;
        };

        PeltoResendAll resendall;
        QVERIFY(resendall.execute({QStringLiteral("resendall")}, true));
        QCOMPARE(backOffs, 2);
        QCOMPARE(convo.messageList.items.keys(), QStringList{firstKey});

        scriptConsoleState.reset();
        qDeleteAll(convo.messageList.items);
        convo.messageList.items.clear();
    }

    void tableHoldsEveryCommand()
    {
        QCOMPARE(scriptCommandTable.size(), 79); // 78 commands and "?"
        QCOMPARE(scriptCommandTable.value(QStringLiteral("?")), scriptCommandTable.value(QStringLiteral("help")));
    }

    // Each of these refuses without making a request.
    void refusedWithoutRequest_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("privmode grey") << "privmode grey";
        QTest::newRow("privmode Black") << "privmode Black";
        QTest::newRow("linkid Email") << "linkid Email someone@example.com";
        QTest::newRow("unlinkid Phone") << "unlinkid Phone 5551234";
        QTest::newRow("valcontact without contacts") << "valcontact 0";
        QTest::newRow("login while logged in") << "login";
        QTest::newRow("openmsg without a conversation") << "openmsg 0";
        QTest::newRow("send without a message") << "send";
    }

    void refusedWithoutRequest()
    {
        QFETCH(QString, line);
        QVERIFY(!run(line));
        QVERIFY(!requestPending());
    }

    // A session closed outside the console: the commands that act on the
    // session say false instead of touching a missing context.
    void closedSessionIsNotTouched_data()
    {
        QTest::addColumn<QString>("line");
        for (const char *line : {"dispaccount", "devsuspend 0", "default-ttl 3600", "clockon", "clockoff",
                                 "clockset 1700000000", "supershred on", "dispprivacy"})
            QTest::newRow(line) << QString::fromLatin1(line);
    }

    void closedSessionIsNotTouched()
    {
        QFETCH(QString, line);
        QVERIFY(!PeltoSessionContext::current());
        QVERIFY(!run(line));
        QVERIFY(!requestPending());
    }

    void getconvosRequestsOnce()
    {
        QVERIFY(run(QStringLiteral("getconvos")));
        PeltoNotifyList *list = scriptConsoleState.convoList();
        QVERIFY(list);
        scriptConsoleState.waitEnabled = false;
        QVERIFY(run(QStringLiteral("getconvos")));
        QVERIFY(!requestPending());
        QCOMPARE(scriptConsoleState.convoList(), list);
    }

    void validateOfAStoredUserAsksNobody()
    {
        scriptConsoleState.waitEnabled = false;
        QVERIFY(run(QStringLiteral("validate bob4343")));
        QVERIFY(!requestPending());
    }

    // "$userid" names a database file: only a valid user ID may.
    void userIdMustBeValidForFiles_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::newRow("parent folder") << "../x1234";
        QTest::newRow("absolute path") << "/tmp/abcd";
        QTest::newRow("too short") << "abc";
        QTest::newRow("separator inside") << "ab/cd12";
    }

    void userIdMustBeValidForFiles()
    {
        QFETCH(QString, userId);
        scriptConsoleState.loggedIn = false;
        const QString before = databaseName();
        scriptVariables.setText(QStringLiteral("$userid"), userId);
        scriptVariables.setText(QStringLiteral("$password"), QStringLiteral("any password"));
        QVERIFY(!run(QStringLiteral("register")));
        QVERIFY(!run(QStringLiteral("login")));
        QVERIFY(!requestPending());
        QCOMPARE(databaseName(), before);
    }

    void loginHelpMasksThePassword()
    {
        scriptVariables.setText(QStringLiteral("$userid"), QStringLiteral("alice01"));
        scriptVariables.setText(QStringLiteral("$password"), QStringLiteral("hunter22"));
        const QString help = scriptCommandTable.value(QStringLiteral("login"))->help();
        QCOMPARE(help, QStringLiteral("log in to $userid (alice01) using $password (********)"));
    }

    void findKeepsOneEntryPerUser()
    {
        QVERIFY(run(QStringLiteral("findconvo")));
        PeltoConvofindService *find = scriptConsoleState.convoFind();
        QVERIFY(find);
        QVERIFY(run(QStringLiteral("adduser bob4343")));
        QVERIFY(run(QStringLiteral("adduser bob4343")));
        QCOMPARE(find->userIds.value(QStringLiteral("bob4343")), 2);
        QVERIFY(run(QStringLiteral("deluser bob4343")));
        QVERIFY(find->userIds.isEmpty());
        QVERIFY(run(QStringLiteral("unfind")));
        QVERIFY(!scriptConsoleState.convoFind());
        QVERIFY(!run(QStringLiteral("adduser bob4343")));
    }

    // Only a picture, a video or a PDF is staged; "-clear" empties the list.
    void attachStagesOnlyWhatCanBeSent()
    {
        QVERIFY(run(QStringLiteral("findconvo")));
        QVERIFY(run(QStringLiteral("adduser bob4343")));
        QVERIFY(run(QStringLiteral("find")));
        QVERIFY(scriptConsoleState.openConvo());
        const QString folder = qEnvironmentVariable("PELTO_SOURCE_DIR") + QStringLiteral("/tests/script/scripts/session/");
        QVERIFY(!run(QStringLiteral("attach ") + folder + QStringLiteral("no-such-file.pdf")));
        QVERIFY(!run(QStringLiteral("attach ") + folder + QStringLiteral("notes.txt")));
        QVERIFY(scriptConsoleState.composeAttachments.isEmpty());
        QVERIFY(run(QStringLiteral("attach ") + folder + QStringLiteral("sample.pdf")));
        QCOMPARE(scriptConsoleState.composeAttachments.size(), 1);
        QCOMPARE(scriptConsoleState.composeAttachments.first().kind, 5);
        QVERIFY(run(QStringLiteral("attach -clear")));
        QVERIFY(scriptConsoleState.composeAttachments.isEmpty());
    }

    // "sendaudio" sends only a voice clip: a WAV header for PCM, one channel,
    // 8000 Hz, 16 bits, and samples after it.
    void sendaudioTakesOnlyVoiceClips_data()
    {
        const auto wav = [](quint16 format, quint16 channels, quint32 rate, quint16 bits, int samples) {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::LittleEndian);
            out.writeRawData("RIFF", 4);
            out << quint32(36 + samples);
            out.writeRawData("WAVEfmt ", 8);
            out << quint32(16) << format << channels << rate << quint32(rate * channels * bits / 8)
                << quint16(channels * bits / 8) << bits;
            out.writeRawData("data", 4);
            out << quint32(samples);
            return bytes + QByteArray(samples, '\x11');
        };
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sent");
        QTest::newRow("clip") << wav(1, 1, 8000, 16, 320) << true;
        QTest::newRow("one sample") << wav(1, 1, 8000, 16, 2) << true;
        QTest::newRow("header alone") << wav(1, 1, 8000, 16, 0) << false;
        QTest::newRow("stereo") << wav(1, 2, 8000, 16, 320) << false;
        QTest::newRow("44.1 kHz") << wav(1, 1, 44100, 16, 320) << false;
        QTest::newRow("8 bits") << wav(1, 1, 8000, 8, 320) << false;
        QTest::newRow("float samples") << wav(3, 1, 8000, 16, 320) << false;
        QTest::newRow("cut header") << wav(1, 1, 8000, 16, 0).left(30) << false;
        QTest::newRow("text") << QByteArray(200, 'x') << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void sendaudioTakesOnlyVoiceClips()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sent);
        QCOMPARE(PeltoSendAudio::isVoiceClip(bytes), sent);
    }

    // The longest text is 1499 characters; a refused "newmsg" leaves nothing
    // being composed, and "unsend" drops what is.
    void newmsgTakesAtMost1499Characters()
    {
        QVERIFY(run(QStringLiteral("findconvo")));
        QVERIFY(run(QStringLiteral("adduser bob4343")));
        QVERIFY(run(QStringLiteral("find")));
        scriptConsoleState.composeText = QString(1499, QLatin1Char('x'));
        QVERIFY(run(QStringLiteral("newmsg")));
        QVERIFY(scriptConsoleState.composing());
        scriptConsoleState.composeText = QString(1500, QLatin1Char('x'));
        QVERIFY(!run(QStringLiteral("newmsg")));
        QVERIFY(!scriptConsoleState.composing());
        scriptConsoleState.composeText.clear();
        QVERIFY(!run(QStringLiteral("newmsg")));
        scriptConsoleState.composeText = QStringLiteral("short");
        QVERIFY(run(QStringLiteral("newmsg")));
        QVERIFY(run(QStringLiteral("unsend")));
        QVERIFY(!scriptConsoleState.composing());
        QVERIFY(!run(QStringLiteral("send")));
    }

    // Logged out, the action alone (as another command may run it) only
    // drops the lists.
    void logoutActionWhileLoggedOut()
    {
        QVERIFY(run(QStringLiteral("getconvos")));
        scriptConsoleState.loggedIn = false;
        QVERIFY(!run(QStringLiteral("logout")));
        QVERIFY(scriptCommandTable.value(QStringLiteral("logout"))->execute({QStringLiteral("logout")}, true));
        QVERIFY(!scriptConsoleState.convoList());
    }
};

QTEST_GUILESS_MAIN(TestServiceCommands)
#include "tst_servicecommands.moc"
