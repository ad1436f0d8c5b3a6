// How long the program takes from the login button to the session screen for
// an account holding 10,000 messages, and the resident memory once the
// session is idle after it. The whole window against the real pelto-server:
// the account is registered through the login screen, logged out, given one
// conversation of 10,000 stored incoming messages in its encrypted database,
// and logged in again; the login opens that conversation.
//
// Prints: the login time to the session screen and to the conversation's
// 10,000 rows in the message list, the messages stored and held in memory,
// the resident memory before the login and once idle after it.
// Target: resident memory under 80 MB once idle.

#include "bench/BenchResident.h"
#include "peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "mainwindow/ScrLogin.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/ScrSession.h"
#include "forms/ui_ScrSession.h"
#include "testlib/SessionWindowFixture.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <cstdio>

namespace {

const QString userId = QStringLiteral("benchlogin");
const QString password = QStringLiteral("bench login pw");
constexpr int messageCount = 10000;

int scalar(const QString &sql)
{
    QSqlQuery query = execQuery(sql);
    return query.next() ? query.value(0).toInt() : -1;
}

// One conversation with the messages, written straight into the account's
// database while nobody is logged in.
int storeMessages()
{
    bool lockedOut = false;
    if (!openDatabase(loadDatabaseKey(password, PeltoUtil::userSidString(), true), lockedOut))
        return -1;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    databaseSemaphore.acquire();
    databaseConnection.transaction();
    execQuery(QStringLiteral("INSERT INTO Pelto_Convo (vGroupID, unreadMessages, lastTimestamp, account, needsInfo, "
                             "isSticky, isHidden, isStarred, destructTime, shouldDisplayInConvoList) "
                             "VALUES ('benchconvo', 0, ?, 1, 0, 0, 0, 0, 0, 1)"),
              {now})
        .finish();
    const int convo = scalar(QStringLiteral("SELECT _id FROM Pelto_Convo WHERE vGroupID='benchconvo'"));
    for (int n = 0; n < messageCount; ++n) {
        execQuery(QStringLiteral("INSERT INTO Pelto_Message (msgID, msgIDs, class, timestamp, msec, type, convo, "
                                 "verifiedSender, senderUserID, needsSync) VALUES (?, ?, 1, ?, 0, 'text', ?, 0, ?, 0)"),
                  {QStringLiteral("bench%1").arg(n), QStringLiteral("benchs%1").arg(n), now - messageCount + n, convo,
                   QStringLiteral("benchpeer")})
            .finish();
    }
    databaseConnection.commit();
    databaseSemaphore.release();
    const int stored = scalar(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message"));
    closeDatabase();
    return stored;
}

int heldMessages()
{
    int held = 0;
    if (PeltoNotifyList *convos = PeltoCore::PeltoConvo::convoList()) {
        for (PeltoDBObject *object : convos->items)
            held += static_cast<PeltoCore::PeltoConvo *>(object)->messages()->items.size();
    }
    return held;
}

} // namespace

// The program reads its deployment (which trusts the loopback server's
// authority) when its globals are made, before main: the measuring run is a
// child process started in a home of its own that holds that deployment.
int runInOwnHome(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral(".config/pelto"));
    QFile conf(home.filePath(QStringLiteral(".config/pelto/deployment.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write("[server]\nca_file=" PELTO_SERVER_CA_FILE "\n");
    conf.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELTO_BENCH_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("PELTO_TEST_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(600000))
        return 1;
    return child.exitCode();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("PELTO_BENCH_CHILD"))
        return runInOwnHome(argc, argv);
    QApplication app(argc, argv);
    SessionWindowFixture fixture;
    if (!fixture.setUp(userId, password)) {
        std::printf("set-up failed: %s\n", qPrintable(fixture.failure()));
        return 1;
    }
    peltoMain *window = fixture.window();
    window->logout();
    SessionWindowFixture::closeOpenBox();
    const int stored = storeMessages();
    std::printf("messages stored: %d\n", stored);

    ScrLogin *login = window->loginScreenWidget();
    auto *field = login->findChild<QLineEdit *>(QStringLiteral("editPassword"));
    auto *button = login->findChild<QPushButton *>(QStringLiteral("btnLogin"));
    QTest::qWait(200);
    const long before = residentKb();
    // A refusal comes as a box, answered from inside its own wait.
    auto refused = SessionWindowFixture::answerNextBox(QStringLiteral("OK"), 120000);
    QElapsedTimer timer;
    timer.start();
    QTest::keyClicks(field, password);
    QTest::mouseClick(button, Qt::LeftButton);
    const bool shown = QTest::qWaitFor(
        [&] {
            return !refused->isEmpty()
                   || (window->loggedIn && window->currentScreen() == window->sessionScreenWidget());
        },
        120000) && refused->isEmpty();
    const QString refusal = refused->join(QStringLiteral(" / "));
    const qint64 loginMs = timer.elapsed();
    // The login opens the newest conversation: done once its messages are
    // rows of the message list and the list has been painted.
    QListWidget *messageList = shown ? window->sessionScreenWidget()->form()->lvMessages : nullptr;
    const bool opened = shown && QTest::qWaitFor([&] { return messageList->count() >= messageCount; }, 120000);
    if (opened)
        messageList->viewport()->repaint();
    const qint64 openedMs = timer.elapsed();
    if (!shown) {
        std::printf("the session screen did not come (login running %d, logged in %d, session %d, lists %d/%d): %s\n",
                    window->loginInProgress, window->loggedIn, PeltoSessionContext::current() != nullptr,
                    window->userList != nullptr, window->convoList != nullptr, qPrintable(refusal));
        fixture.tearDown();
        return 1;
    }
    // Idle: whatever the login left queued has run.
    QTest::qWait(2000);
    const long idle = residentKb();
    std::printf("login to the session screen with %d stored messages (%d held): %lld ms\n", stored, heldMessages(),
                static_cast<long long>(loginMs));
    std::printf("login to the conversation of %d messages open (%d rows%s): %lld ms\n", messageCount,
                messageList->count(), opened ? "" : ", not all came", static_cast<long long>(openedMs));
    std::printf("resident memory: %ld kB before the login, %ld kB once idle after it (target < 81920 kB)\n", before,
                idle);
    window->logout(true, PeltoUtil::LogoffUser);
    fixture.tearDown();
    return 0;
}
