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
// Targets, each against a figure of the same run:
//   rows      from the session screen shown to all 10,000 rows in the list:
//             at most 5x the floor, reading the same rows from the encrypted
//             database, opening each sealed destruct time and checking each
//             body file (the median of three passes)
//   memory    once idle after the login: at most 125 MB, and at most 25 MB
//             above the figure before the login
//   web       no page of the web engine's libraries resident before a web
//             view is first opened

#include "bench/BenchOwnHome.h"
#include "bench/BenchResident.h"
#include "mainwindow/peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoMessage.h"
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

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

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
int storeMessages(qint64 *convoId)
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
        message->setEncryptedBody("sealed body bytes");
        message->writeBodyFile();
        message->convo = convo;
        message->save();
        delete message;
    }
    databaseConnection.commit();
    *convoId = convo->id;
    return scalar(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE convo = %1").arg(convo->id));
}

// One pass of the floor: the conversation's rows read and made into message
// objects, each sealed destruct time opened with the account's key and each
// body file checked. Needs the account logged in.
double floorPassMs(qint64 convoId)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery query = execQuery(QStringLiteral("SELECT ") + PeltoCore::PeltoMessage::selectColumns()
                                    + QStringLiteral(" from Pelto_Message WHERE convo=? ORDER BY timestamp"),
                                {convoId});
    int opened = 0;
    int bodies = 0;
    while (query.next()) {
        std::unique_ptr<PeltoCore::PeltoMessage> message(PeltoCore::PeltoMessage::fromQuery(query, nullptr));
        int status = 0;
        if (auto *inbox = dynamic_cast<PeltoCore::PeltoInbox *>(message.get())) {
            inbox->destructTime(&status);
            opened += status == 1;
        }
        QFile body(message->bodyFilePath());
        bodies += body.open(QIODevice::ReadOnly);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (opened != messageCount || bodies != messageCount)
        std::printf("floor pass: %d destruct times opened, %d bodies of %d\n", opened, bodies, messageCount);
    return ms;
}

double floorMs(qint64 convoId)
{
    std::vector<double> passes;
    for (int i = 0; i < 3; ++i)
        passes.push_back(floorPassMs(convoId));
    std::sort(passes.begin(), passes.end());
    return passes[1];
}

// Resident kB of the mappings of the web engine's libraries (Qt WebEngine and
// the Qt Quick and QML it brings), or 0 when none is loaded.
long webEngineResidentKb()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    long total = 0;
    bool inWebEngine = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const int space = line.indexOf(' ');
        if (space > 0 && line.left(space).contains('-')) {
            inWebEngine = line.contains("libQt5WebEngine");
            continue;
        }
        if (inWebEngine && line.startsWith("Rss:"))
            total += line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    return total;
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
    qint64 convoId = -1;
    const int stored = storeMessages(&convoId);
    std::printf("messages stored: %d\n", stored);
    const double floor = floorMs(convoId);
    window->logout();
    SessionWindowFixture::closeOpenBox();

    ScrLogin *login = window->loginScreenWidget();
    auto *field = login->findChild<QLineEdit *>(QStringLiteral("editPassword"));
    auto *button = login->findChild<QPushButton *>(QStringLiteral("btnLogin"));
    QTest::qWait(200);
    const long before = residentKb();
    const long webBefore = webEngineResidentKb();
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
    QElapsedTimer rowsTimer;
    rowsTimer.start();
    // The login opens the newest conversation: done once its messages are
    // rows of the message list and the list has been painted.
    QListWidget *messageList = shown ? window->sessionScreenWidget()->form()->lvMessages : nullptr;
    const bool opened = shown && QTest::qWaitFor([&] { return messageList->count() >= messageCount; }, 120000);
    if (opened)
        messageList->viewport()->repaint();
    const qint64 openedMs = timer.elapsed();
    const double rowsMs = rowsTimer.nsecsElapsed() / 1e6;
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
    const double rowsRatio = rowsMs / floor;
    std::printf("rows: session screen shown to %d rows: %.1f ms; floor (rows read, destruct times opened, bodies "
                "checked): %.1f ms; ratio %.2fx (target <= 5x): %s\n",
                messageCount, rowsMs, floor, rowsRatio, opened && rowsRatio <= 5.0 ? "met" : "NOT MET");
    const bool memoryMet = idle <= 125 * 1024 && idle - before <= 25 * 1024;
    std::printf("memory: resident %ld kB before the login, %ld kB once idle after it, %+ld kB (target <= 128000 kB "
                "and <= +25600 kB): %s\n",
                before, idle, idle - before, memoryMet ? "met" : "NOT MET");
    std::printf("web engine: %ld kB of its libraries resident before any web view (target 0): %s\n", webBefore,
                webBefore == 0 ? "met" : "NOT MET");
    window->logout(true, PeltoUtil::LogoffUser);
    fixture.tearDown();
    return 0;
}
