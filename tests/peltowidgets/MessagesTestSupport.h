#pragma once

// What the message list tests share: a real encrypted database with a real
// core session, an application clock that only moves when the test says so,
// stored messages as the receive and send paths leave them, and a host that
// records what the list asks of the main window.

#include "app/PeltoAppClockWorker.h"
#include "app/PeltoMessageClass.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoError.h"
#include "db/PeltoInbox.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "peltowidgets/ListMember.h"
#include "peltowidgets/PeltoMessageHost.h"
#include "testlib/TestAppClock.h"
#include "testlib/TestPictures.h"
#include "testlib/UsersTestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QThread>
#include <QWidget>

namespace MessagesTest {

// The main window as the message list sees it; records every call.
class RecordingHost : public PeltoMessageHost
{
public:
    int featureFlags() override { return flags; }
    QWidget *mainWindow() override { return &window; }
    QWidget *currentScreen() override { return &window; }
    bool autoOpenArrivals() override { return false; }
    void openMessage(PeltoCore::PeltoMessage *) override { calls << QStringLiteral("open"); }
    void playIncomingSound(PeltoCore::PeltoMessage *) override { calls << QStringLiteral("incoming"); }
    void playDestructSound() override { calls << QStringLiteral("destruct"); }
    void destroyAudioPlayer() override { calls << QStringLiteral("audio"); }
    void showUser(PeltoCore::PeltoUser *user) override { shownUser = user; calls << QStringLiteral("user"); }
    void acceptKeyVerification(PeltoCore::PeltoMessage *) override { calls << QStringLiteral("accept"); }
    void answerKeyVerification(PeltoCore::PeltoMessage *) override { calls << QStringLiteral("answer"); }
    void deleteMessage(PeltoCore::PeltoMessage *) override { calls << QStringLiteral("delete"); }

    int flags = KeyVerificationFeature;
    QWidget window;
    QStringList calls;
    PeltoCore::PeltoUser *shownUser = nullptr;
};

using TestAppClock::FakeTicks;
using TestAppClock::TestClock;

// Opens the database and the core session of a new local account.
inline bool openSession(const QString &folder)
{
    UsersTest::setUpDataDirectory(folder);
    const QString key = UsersTest::openFreshDatabase();
    if (key.isEmpty())
        return false;
    if (UsersTest::openCoreSession(QStringLiteral("rows") + UsersTest::randomHex(3),
                                   QStringLiteral("row test password"), key) != 1)
        return false;
    PeltoCore::PeltoConvo::attachToSession();
    return true;
}

inline void closeSession()
{
    PeltoCore::PeltoConvo::detachFromSession();
    closeDatabase();
    UsersTest::closeCoreSession();
}

inline PeltoCore::PeltoUser *newUser(const QString &plainId)
{
    int status = 0;
    return PeltoCore::PeltoUser::createWithUserName(plainId, &status);
}

inline PeltoCore::PeltoConvo *newConvo(const QString &group, PeltoCore::PeltoUser *member)
{
    return PeltoCore::PeltoConvo::PeltoConvoFromMembers(group, QString(), {member}, -1);
}

// An incoming message as the check and download leave it, not yet in its
// conversation. `state`: -(3 + T) locked, -3 destroyed, > 0 opened until then.
inline PeltoCore::PeltoInbox *inbox(const QString &id, qint32 timestamp, int state, PeltoCore::PeltoUser *from,
                                    const QString &type = QStringLiteral("10"), bool withBody = true)
{
    auto *message = PeltoCore::PeltoInbox::PeltoInboxFromCheck(
        QStringLiteral("srv") + id, QStringLiteral("obs") + id, QString(), type, timestamp, 0, QString(),
        from ? from->userIDHash : QString(), QByteArray(), QByteArray(), false, 0);
    message->updateDestructTime(state);
    if (withBody) {
        message->setEncryptedBody("sealed body bytes");
        message->writeBodyFile();
    }
    return message;
}

// An opened incoming message whose text was decoded when it was opened.
inline PeltoCore::PeltoInbox *openedInbox(const QString &id, qint32 timestamp, int destructAt,
                                          PeltoCore::PeltoUser *from, const QString &text)
{
    PeltoCore::PeltoInbox *message = inbox(id, timestamp, destructAt, from);
    message->setDecoded(text, {}, true);
    return message;
}

// A small picture of one colour, as JPEG bytes.
inline QByteArray pictureBytes(const QColor &colour)
{
    return pictureFileBytes(colour, QSize(32, 24), "JPG");
}

// Marks an outgoing message as accepted by the server.
inline void markSent(PeltoCore::PeltoOutbox *outbox, const QString &id)
{
    outbox->setIds(QStringLiteral("srv") + id, QStringLiteral("obs") + id);
}

// An outgoing message as the send path stores it, already decoded for
// showing (text and attachments (kind, bytes)), added to its conversation.
// Unsent (only a temporary ID) unless `sent`.
inline PeltoCore::PeltoOutbox *outgoing(PeltoCore::PeltoConvo *convo, const QString &id, const QString &text,
                                        const QList<QPair<int, QByteArray>> &attachments, qint32 timestamp,
                                        bool sent = false)
{
    auto *outbox = new PeltoCore::PeltoOutbox();
    outbox->setTempMsgId(QStringLiteral("tmp") + id);
    outbox->timestamp = timestamp;
    outbox->type = QStringLiteral("1");
    QList<PeltoCore::PeltoAttachmentRecord> records;
    for (const auto &attachment : attachments) {
        outbox->type += QString::number(attachment.first);
        records.append({attachment.first, attachment.second});
    }
    if (attachments.isEmpty())
        outbox->type += QLatin1Char('0');
    outbox->setEncryptedBody("outgoing body");
    outbox->writeBodyFile();
    outbox->setDecoded(text, records, true);
    if (sent)
        markSent(outbox, id);
    if (convo)
        convo->addMessage(outbox);
    return outbox;
}

} // namespace MessagesTest
