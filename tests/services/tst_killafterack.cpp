// A message the client has acknowledged to the server is in its store even
// when the client is killed (SIGKILL) at once after the acknowledgement: the
// server forgets an acknowledged message, so nothing could fetch it again.
//
// Bob's receive cycle runs in a child process that kills itself as soon as
// the cycle, acknowledgement included, has reported; this process then opens
// Bob's database and finds the message with its body, and the server has
// nothing left for him.

#include "AccountTestSupport.h"

#include <QProcess>
#include <QSqlQuery>

#include <csignal>
#include <unistd.h>

#include "app/PeltoSessionContext.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUserWrappers.h"
#include "services/PeltoMsgrecvService.h"
#include "services/PeltoMsgsendService.h"
#include "services/PeltoUserValidatorService.h"

using namespace AccountTest;

namespace {

const QString password = QStringLiteral("Correct horse battery 42");
const char *const childDirectory = "PELTO_KILLED_RECEIVER_DIR";

struct ReceiveOutcome
{
    bool success = false;
    int stored = 0;
};

ReceiveOutcome receive()
{
    ReceiveOutcome outcome;
    runToReport(new PeltoMsgrecvService, [&](PeltoMsgrecvService *s) {
        outcome.success = s->success;
        outcome.stored = s->messagesStored;
    });
    return outcome;
}

PeltoCore::PeltoUser *validatedUser(const QString &userId)
{
    auto *validator = new PeltoUserValidatorService(userId, 0, PeltoSessionContext::current()->appIdCache);
    serviceLimit(4)->acquire();
    PeltoCore::PeltoUser *found = nullptr;
    runToReport(validator, [&](PeltoUserValidatorService *v) {
        if (v->success && v->users.size() == 1)
            found = v->users.first();
    });
    return found;
}

// The child: logs in as Bob in the given data directory, runs one receive
// cycle, and is killed the moment it has reported. Exit codes other than
// death by SIGKILL say where it stopped.
int runKilledReceiver(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ServiceTest::startServiceManager();
    LoopbackAccounts::useServer(qEnvironmentVariable("PELTO_KILLED_RECEIVER_URL"),
                                qEnvironmentVariable("PELTO_KILLED_RECEIVER_CREDENTIAL"));
    dataDirectory = qEnvironmentVariable(childDirectory);
    bool loggedIn = false;
    runToReport(new PeltoLoginService(qEnvironmentVariable("PELTO_KILLED_RECEIVER_USER"), password),
                [&](PeltoLoginService *s) { loggedIn = s->success; });
    if (!loggedIn)
        return 2;
    const ReceiveOutcome outcome = receive();
    if (!outcome.success || outcome.stored != 1)
        return 3;
    ::kill(::getpid(), SIGKILL);
    return 4;
}

} // namespace

class tst_KillAfterAck : public QObject
{
    Q_OBJECT

private slots:
    void acknowledgedMessageSurvivesKill();
};

void tst_KillAfterAck::acknowledgedMessageSurvivesKill()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    LoopbackAccounts accounts(work.path());
    QVERIFY(accounts.start());
    const QString suffix = UsersTest::randomHex(3);
    const QString alice = QStringLiteral("alice") + suffix, bob = QStringLiteral("bob") + suffix;
    QVERIFY(accounts.registerDevice(QStringLiteral("bob"), bob, password).success);
    QVERIFY(accounts.registerDevice(QStringLiteral("alice"), alice, password).success);

    accounts.use(QStringLiteral("alice"));
    QVERIFY(accounts.login(alice, password).success);
    PeltoCore::PeltoUser *bobUser = validatedUser(bob);
    QVERIFY(bobUser);
    int status = 0;
    const QString group = generateVGroupId({bobUser}, &status);
    PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::PeltoConvoFromMembers(group, QString(), {bobUser}, -1);
    QVERIFY(convo);
    const QString text = QStringLiteral("Kept through a kill");
    bool sent = false;
    runToReport(new PeltoMsgsendService(convo, text, {}, 3600, true),
                [&](PeltoMsgsendService *s) { sent = s->success; });
    QVERIFY(sent);
    LoopbackAccounts::logout();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childDirectory), accounts.path(QStringLiteral("bob")));
    environment.insert(QStringLiteral("PELTO_KILLED_RECEIVER_URL"), accounts.server->baseUrl());
    environment.insert(QStringLiteral("PELTO_KILLED_RECEIVER_CREDENTIAL"), accounts.server->credential());
    environment.insert(QStringLiteral("PELTO_KILLED_RECEIVER_USER"), bob);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The file as the kill left it, opened by a new session.
    accounts.use(QStringLiteral("bob"));
    QVERIFY(accounts.login(bob, password).success);
    PeltoCore::PeltoConvo *kept = PeltoCore::PeltoConvo::findByVGroupId(group);
    QVERIFY(kept);
    PeltoNotifyList *list = kept->messages();
    list->semaphore.acquire();
    const QList<PeltoDBObject *> items = list->items.values();
    list->semaphore.release();
    QCOMPARE(items.size(), 1);
    auto *message = static_cast<PeltoCore::PeltoInbox *>(items.first());
    QVERIFY(message->hasBody());
    QCOMPARE(message->bodyText(), text);
    // It was acknowledged: the server has nothing more for Bob.
    const ReceiveOutcome again = receive();
    QVERIFY(again.success);
    QCOMPARE(again.stored, 0);
    LoopbackAccounts::logout();
    stopServiceReaper();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childDirectory))
        return runKilledReceiver(argc, argv);
    QCoreApplication app(argc, argv);
    tst_KillAfterAck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killafterack.moc"
