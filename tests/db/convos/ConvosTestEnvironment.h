#ifndef CONVOSTESTENVIRONMENT_H
#define CONVOSTESTENVIRONMENT_H

// Set-up of the conversation tests on top of the shared one (a private data
// directory, an encrypted database, a real core session): a real application
// clock driven by a fake tick source, and stored messages as the receive and
// send paths leave them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QThread>

#include "testlib/TestAppClock.h"
#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoCoreBridge.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoOutbox.h"

namespace ConvosTest {

using UsersTest::closeCoreSession;
using UsersTest::openCoreSession;
using UsersTest::openFreshDatabase;
using UsersTest::rowCount;
using UsersTest::setUpDataDirectory;

inline QVariant column(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = execQuery(sql, values);
    const QVariant value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return value;
}

inline PeltoCore::PeltoUser *newUser(const QString &plainId)
{
    int status = 0;
    return PeltoCore::PeltoUser::createWithUserName(plainId, &status);
}

using TestAppClock::FakeTicks;
using TestAppClock::TestClock;

inline QString bodyPath(const QString &fileName)
{
    return dataDirectory + QStringLiteral("/") + fileName + QStringLiteral(".pel");
}

// An incoming message as the download stores it: row, body file and the
// sealed destruct state (`state`: -(3 + T) locked, > 0 opened until then).
inline PeltoCore::PeltoInbox *storedInbox(const QString &id, qint32 timestamp, int state, PeltoCore::PeltoUser *from,
                                          const QByteArray &body = QByteArray("sealed body bytes"))
{
    auto *inbox = PeltoCore::PeltoInbox::PeltoInboxFromCheck(
        QStringLiteral("srv") + id, QStringLiteral("obs") + id, QString(), QStringLiteral("1000"), timestamp, 0,
        QString(), from ? from->userIDHash : QString(), QByteArray(), QByteArray(), false, 0);
    inbox->updateDestructTime(state);
    inbox->setEncryptedBody(body);
    inbox->writeBodyFile();
    inbox->modified = true;
    inbox->save();
    return inbox;
}

// An outgoing message accepted by the server, destroyed at `cleanup`.
inline PeltoCore::PeltoOutbox *storedOutbox(const QString &id, qint32 timestamp, qint32 cleanup)
{
    auto *outbox = new PeltoCore::PeltoOutbox();
    outbox->setIds(QStringLiteral("srv") + id, QStringLiteral("obs") + id);
    outbox->timestamp = timestamp;
    outbox->type = QStringLiteral("1000");
    outbox->cleanup = cleanup;
    outbox->setEncryptedBody("outgoing body");
    outbox->writeBodyFile();
    outbox->save();
    return outbox;
}

} // namespace ConvosTest

#endif
