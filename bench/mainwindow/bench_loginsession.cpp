// How long the program takes from the login button to the session screen for
// an account holding 10,000 messages, and the resident memory once the
// session is idle after it. The whole window against the real pelto-server:
// the account is registered through the login screen, given one
// conversation of 10,000 stored incoming messages in its encrypted database,
// logged out and logged in again; the login opens that conversation.
//
// Prints: the login time to the session screen and to the conversation's
// 10,000 rows in the message list, the messages stored and held in memory,
// the resident memory before the login and once idle after it.
// Target: resident memory under 80 MB once idle.

#include "bench/BenchOwnHome.h"
#include "bench/BenchResident.h"
#include "mainwindow/peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoUser.h"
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

// One conversation with one member and the messages, locked incoming
// messages with their bodies, made through the database objects while the
// account is logged in (each destruct state is sealed with the account's
// key) and saved in one transaction.
int storeMessages()
{
    int status = 0;
    PeltoCore::PeltoUser *peer = PeltoCore::PeltoUser::createWithUserName(QStringLiteral("benchpeer"), &status);
    if (!peer)
        return -1;
    PeltoCore::PeltoConvo *convo =
        PeltoCore::PeltoConvo::PeltoConvoFromMembers(QStringLiteral("benchconvo"), QString(), {peer}, -1);
    if (!convo)
        return -1;
    const qint32 now = qint32(QDateTime::currentSecsSinceEpoch());
    databaseConnection.transaction();
    for (int n = 0; n < messageCount; ++n) {
        auto *message = PeltoCore::PeltoInbox::PeltoInboxFromCheck(
            QStringLiteral("bench%1").arg(n), QStringLiteral("benchs%1").arg(n), QString(), QStringLiteral("1000"),
            now - messageCount + n, 0, QString(), peer->userIDHash, QByteArray(), QByteArray(), false, 0);
        message->updateDestructTime(-(3 + 86400));
        message->encryptedBodyData = "sealed body bytes";
        message->writeBodyFile();
        message->convo = convo;
        message->save();
        delete message;
    }
    databaseConnection.commit();
    return scalar(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE convo = %1").arg(convo->id));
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

int main(int argc, char **argv)
{
    if (!isBenchChild())
        return runInOwnHome(argc, argv, PELTO_SERVER_CA_FILE);
    QApplication app(argc, argv);
    SessionWindowFixture fixture;
    if (!fixture.setUp(userId, password)) {
        std::printf("set-up failed: %s\n", qPrintable(fixture.failure()));
        return 1;
    }
    peltoMain *window = fixture.window();
    const int stored = storeMessages();
    std::printf("messages stored: %d\n", stored);
    window->logout();
    SessionWindowFixture::closeOpenBox();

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
