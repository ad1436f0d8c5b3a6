// The dynamic variables mirror the console's conversation list, open
// conversation and selected message, and are made anew on every refresh.

#include "ScriptTestSupport.h"

#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "script/PeltoScriptDynamic.h"

#include <QtTest>

using ScriptTest::Capture;

namespace {

// Builds conversations in memory, publishes them through scriptConsoleState and checks the
// variables that a refresh derives from them. textMessage() makes the messages, while
// dynamicNames() and value() read the result back from the global scriptVariables. Most checks
// call refreshDynamicVariables() directly, and the last test leaves the refresh to the
// interpreter. The console state holds pointers to objects local to a test, so it has to be
// cleared between tests.
class Row : public PeltoDBObject
{
public:
    void emptyOperation() override {}
};

// An outgoing text message with two decoded attachments; sent or not.
PeltoCore::PeltoOutbox *textMessage(int id, bool sent, const QString &type = QStringLiteral("1x"))
{
    auto *message = new PeltoCore::PeltoOutbox;
    message->id = id;
    message->type = type;
    message->setDecoded(QStringLiteral("hello %1").arg(id), {{2, "picture"}, {5, "pdf"}}, true);
    message->setTempMsgId(QStringLiteral("temp%1").arg(id));
    // The server IDs are what separates the two kinds: the rows below expect OPENED for messages
    // that have them and UNSENT for those without.
    if (sent) {
        message->setIds(QStringLiteral("server%1").arg(id), QStringLiteral("obscured%1").arg(id));
    }
    return message;
}

// Names come in the container's iteration order, and withoutOpenConversation() relies on it by
// expecting "$convo.open" ahead of "$user.convos".
QStringList dynamicNames()
{
    QStringList names;
    for (auto it = scriptVariables.current.cbegin(); it != scriptVariables.current.cend(); ++it) {
        if (it.value()->kind == PeltoScriptVariable::Dynamic)
            names.append(it.key());
    }
    return names;
}

QString value(const QString &name)
{
    return scriptVariables.displayValue(name);
}

} // namespace

class TestScriptDynamic : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, even when a failed check returned early, so
    // no pointer to a finished test's conversation reaches the next one.
    void cleanup() { scriptConsoleState.reset(); }

    void withoutOpenConversation();
    void selectedMessage_data();
    void selectedMessage();
    void emptyConversation();
    void refreshedBeforeEveryExpansion();
};

void TestScriptDynamic::withoutOpenConversation()
{
    Capture capture;
    refreshDynamicVariables();
    // With neither a list nor a conversation, the one dynamic variable is the flag itself; the
    // others are absent rather than empty.
    QCOMPARE(dynamicNames(), QStringList{"$convo.open"});
    QCOMPARE(value("$convo.open"), QStringLiteral("false"));

    PeltoNotifyList convos;
    convos.items.insert("a", new Row);
    convos.items.insert("b", new Row);
    scriptConsoleState.setConvoList(&convos);
    refreshDynamicVariables();
    QCOMPARE(dynamicNames(), (QStringList{"$convo.open", "$user.convos"}));
    QCOMPARE(value("$user.convos"), QStringLiteral("2"));
    qDeleteAll(convos.items);
}

void TestScriptDynamic::selectedMessage_data()
{
    QTest::addColumn<QString>("index"); // what "$message.index" holds before
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("attachments");

    // The conversation has five messages, so 7 is out of range and the selection falls back to 0.
    // The next two rows expect the same for a negative number and for text.
    QTest::newRow("past the end") << "7" << 0 << "UNSENT" << "2";
    QTest::newRow("negative") << "-1" << 0 << "UNSENT" << "2";
    QTest::newRow("text") << "abc" << 0 << "UNSENT" << "2";
    QTest::newRow("sent") << "2" << 2 << "OPENED" << "2";
    // Message 4 is decoded with the same two attachments as the others, but its type "10" makes
    // the count 0.
    QTest::newRow("no attachments by class") << "4" << 4 << "OPENED" << "0";
}

void TestScriptDynamic::selectedMessage()
{
    QFETCH(QString, index);
    QFETCH(int, selected);
    QFETCH(QString, state);
    QFETCH(QString, attachments);

    Capture capture;
    PeltoCore::PeltoConvo convo(-1);
    convo.setVGroupTagValues(QByteArray(), QStringLiteral("friends"));
    convo.unreadMessages = 3;
    // Messages 0 and 1 are unsent and 2 to 4 are sent. Keys k0 to k4 keep the positions in step
    // with the IDs, so index 2 selects message 102.
    for (int i = 0; i < 5; ++i) {
        PeltoCore::PeltoOutbox *message = textMessage(100 + i, i >= 2, i == 4 ? "10" : "1x");
        convo.messageList.items.insert(QStringLiteral("k%1").arg(i), message);
    }
    scriptConsoleState.setOpenConvo(&convo);
    // Must be set before the refresh, which reads the index and replaces an unusable one with 0.
    scriptVariables.find("$message.index", true)->setValue(index);

    refreshDynamicVariables();
    QCOMPARE(value("$message.index"), QString::number(selected));
    QCOMPARE(value("$convo.open"), QStringLiteral("true"));
    QCOMPARE(value("$convo.vgrouptag"), QStringLiteral("friends"));
    QCOMPARE(value("$convo.msgs"), QStringLiteral("5"));
    QCOMPARE(value("$convo.unread"), QStringLiteral("3"));
    QCOMPARE(value("$message.valid"), QStringLiteral("true"));
    QCOMPARE(value("$message.id"), QString::number(100 + selected));
    QCOMPARE(value("$message.inboxstate"), state);
    QCOMPARE(value("$message.class"), QStringLiteral("text"));
    QCOMPARE(value("$message.text"), QStringLiteral("hello %1").arg(100 + selected));
    QCOMPARE(value("$message.attachments"), attachments);
    // The index is the script's own choice and has to survive a refresh, so it is not of the
    // Dynamic kind, although the refresh may correct it.
    QVERIFY(!dynamicNames().contains("$message.index"));
    // The conversation is a local object, so the console state lets go of it before it is
    // destroyed.
    scriptConsoleState.setOpenConvo(nullptr);
}

void TestScriptDynamic::emptyConversation()
{
    Capture capture;
    PeltoCore::PeltoConvo convo(-1);
    scriptConsoleState.setOpenConvo(&convo);
    refreshDynamicVariables();
    QCOMPARE(value("$convo.msgs"), QStringLiteral("0"));
    QCOMPARE(value("$message.valid"), QStringLiteral("false"));
    // Looks the name up without creating it, which proves that the variable does not exist instead
    // of merely being empty.
    QVERIFY(!scriptVariables.find("$message.id", false));
    scriptConsoleState.setOpenConvo(nullptr);
}

void TestScriptDynamic::refreshedBeforeEveryExpansion()
{
    Capture capture;
    PeltoCore::PeltoConvo convo(-1);
    convo.messageList.items.insert("k0", textMessage(7, false));
    scriptConsoleState.setOpenConvo(&convo);
    // Nothing here calls refreshDynamicVariables(); the values can only be right if running the
    // text refreshes them.
    QVERIFY(ScriptTest::runText("print $(convo.open) $(message.id)"));
    scriptConsoleState.setOpenConvo(nullptr);
    QVERIFY(ScriptTest::runText("print $(convo.open) [ $(message.id) ]"));
    // The second line has two blanks between the brackets: the message ID expands to nothing, and
    // the blanks on either side of it remain.
    QCOMPARE(capture.outLines(), (QStringList{"true 7", "false [  ]"}));
    QVERIFY(!scriptVariables.find("$message.id", false));
}

QTEST_GUILESS_MAIN(TestScriptDynamic)
#include "tst_scriptdynamic.moc"
