// A message's content while threads decode it, complete its send (the
// server's ID arrives, then the answer) and destroy it at once, many rounds
// over: outgoing messages sealed by the real core (text with pictures,
// voice), decoded for real from memory and body file. Once they are gone the
// core holds no decode context of any of them.

#include <QColor>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "testlib/TestPictures.h"
#include "testlib/SessionTestAccounts.h"
#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoOutbox.h"

using namespace SessionTest;
using Outbox = PeltoCore::PeltoOutbox;
using PeltoCore::PeltoAttachmentRecord;

namespace {

const QString sid = QStringLiteral("content-threads-sid");

QByteArray pictureBytes(int seed)
{
    return smallPngBytes(QColor(seed * 40 % 256, 90, 200));
}

// One message as the core sealed it, and what it decodes to.
struct Sealed
{
    bool voice = false;
    QString text;
    QByteArray audio;
    QList<QByteArray> pictures;
    Outbox *model = nullptr;  // as made by the core, never decoded
};

// A fresh copy of the sealed message under its own temporary ID, with its
// body in memory and in its file, as the send path leaves it.
Outbox *copyOf(const Sealed &sealed, const QString &tempId)
{
    auto *outbox = new Outbox;
    outbox->setTempMsgId(tempId);
    outbox->type = sealed.model->type;
    outbox->timestamp = sealed.model->timestamp.load();
    outbox->ottl = sealed.model->ottl;
    outbox->bodyTextData = sealed.model->bodyTextData;
    outbox->setEncryptedBody(sealed.model->encryptedBody());
    outbox->writeBodyFile();
    return outbox;
}

bool isWholeText(const Sealed &sealed, const QString &text)
{
    return text == sealed.text;
}

// Empty, or every picture whole.
bool isWholeList(const Sealed &sealed, const QList<PeltoAttachmentRecord> &list)
{
    if (list.size() != sealed.pictures.size())
        return false;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).kind != 2 || list.at(i).bytes != sealed.pictures.at(i))
            return false;
    }
    return true;
}

// Nothing of the content is left in memory, and no decode opens again.
bool keepsNothing(Outbox *message)
{
    return message->decodedText().isEmpty() && !message->bodyInMemory() && !message->isDecodeOpen()
           && message->bodyText().isEmpty() && message->audioBody().isEmpty() && message->attachments().isEmpty();
}

// The decode contexts the core holds, of every message.
int openDecodeContexts()
{
    return activeSessionOpenDecodeCtxCount(activeSessionHandle());
}

} // namespace

class TestMessageContentThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sealedMessagesDecode();
    void decodeSendAndDestroyAtOnce_data();
    void decodeSendAndDestroyAtOnce();

private:
    Sealed seal(bool voice, int index);

    FakeServer server;
    RegisteredAccount bob;
    RegisteredAccount alice;
    PeltoUserStorage *aliceAtBob = nullptr;
    QString group;
    std::vector<Sealed> sealed;
};

void TestMessageContentThreads::initTestCase()
{
    UsersTest::setUpDataDirectory(QStringLiteral("contentthreads"));
    // The server's ID is stored with the message's row.
    QVERIFY(!UsersTest::openFreshDatabase().isEmpty());
    bob = registerAccount(server, QStringLiteral("bobthreads"), QStringLiteral("Bob's long password 7"), sid);
    alice = registerAccount(server, QStringLiteral("alicethreads"), QStringLiteral("Alice's long password 8"), sid);
    QVERIFY(!bob.appID.isEmpty() && !alice.appID.isEmpty());
    int status = 0;
    const quint32 handle = openSession(bob, &status);
    QVERIFY(handle);
    setActiveSessionHandle(handle);
    aliceAtBob = validateUser(server, handle, alice.userId);
    QVERIFY(aliceAtBob);
    CFMutableArrayRef members = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
    CFArrayAppendValue(members, aliceAtBob);
    int32_t st = 0;
    group = stringFromCFString(activeSessionGenerateVGroupID(handle, members, &st), true);
    CFRelease(members);
    QCOMPARE(st, 1);
    for (int i = 0; i < 12; ++i) {
        sealed.push_back(seal(i % 2 == 1, i));
        QVERIFY(sealed.back().model);
    }
}

void TestMessageContentThreads::cleanupTestCase()
{
    for (Sealed &one : sealed) {
        if (one.model)
            one.model->removeBodyFile();
        delete one.model;
    }
    if (aliceAtBob)
        PeltoUserStorageFree(&aliceAtBob);
    closeDatabase();
    UsersTest::closeCoreSession();
}

Sealed TestMessageContentThreads::seal(bool voice, int index)
{
    Sealed made;
    made.voice = voice;
    const quint32 h = activeSessionHandle();
    int32_t st = 0;
    CFStringRef groupCF = cfStringFromString(group);
    CFStringRef ctx = activeSessionBeginEncode(h, voice ? 1 : 0, groupCF, &st);
    bool ok = st == 1;
    if (voice) {
        made.audio = QByteArray(4000 + index * 37, char('a' + index));
        CFDataRef audioCF = cfDataFromByteArray(made.audio);
        ok = ok && activeSessionEncodeSetAudio(h, audioCF, ctx) == 1;
        releaseCFValues({audioCF});
    } else {
        made.text = QStringLiteral("message %1 before it goes").arg(index);
        CFStringRef textCF = cfStringFromString(made.text);
        ok = ok && activeSessionEncodeSetText(h, textCF, ctx) == 1;
        releaseCFValues({textCF});
        for (int slot = 0; slot < 2; ++slot) {
            made.pictures.append(pictureBytes(index * 2 + slot));
            CFDataRef bytesCF = cfDataFromByteArray(made.pictures.last());
            CFNumberRef slotCF = numberFromInt(slot);
            ok = ok && activeSessionEncodeAddAttachment(h, bytesCF, 2, slotCF, ctx) == 1;
            releaseCFValues({bytesCF, slotCF});
        }
    }
    CFNumberRef ttlCF = numberFromLong(3600);
    ok = ok && activeSessionEncodeSetTTL(h, ttlCF, ctx) == 1;
    ok = ok && activeSessionEncodeAddRecipient(h, aliceAtBob, ctx) == 1;
    CFNumberRef timeCF = numberFromLong(std::time(nullptr));
    ::PeltoOutbox *record = ok ? activeSessionEncodeGetOutbox(h, &st, timeCF, ctx) : nullptr;
    if (record && st == 1)
        made.model = outboxFromCore(record);
    if (record)
        freePeltoOutbox(&record);
    if (ctx)
        activeSessionEndEncode(h, ctx);
    releaseCFValues({groupCF, ctx, ttlCF, timeCF});
    return made;
}

void TestMessageContentThreads::sealedMessagesDecode()
{
    // What the threads below expect of a message that nothing destroys.
    QCOMPARE(openDecodeContexts(), 0);
    for (size_t i = 0; i < sealed.size(); ++i) {
        const Sealed &one = sealed[i];
        Outbox *message = copyOf(one, QStringLiteral("tsingle%1").arg(i));
        // Decoded while it waits for the server, under its temporary ID.
        if (one.voice) {
            QCOMPARE(message->audioBody(), one.audio);
            QVERIFY(message->bodyText().isEmpty());
        } else {
            QCOMPARE(message->bodyText(), one.text);
            QVERIFY(isWholeList(one, message->attachments()));
        }
        // Delivered under the server's ID: the content goes from memory and
        // the core; the file still decodes.
        message->setMsgId(QStringLiteral("msingle%1").arg(i));
        QCOMPARE(message->msgId(), QStringLiteral("msingle%1").arg(i));
        message->finishSend(true);
        QVERIFY(message->decodedText().isEmpty() && !message->bodyInMemory() && !message->isDecodeOpen());
        QCOMPARE(openDecodeContexts(), 0);
        if (one.voice)
            QCOMPARE(message->audioBody(), one.audio);
        else
            QVERIFY(isWholeList(one, message->attachments()));
        message->markDestroyed();
        QVERIFY(keepsNothing(message));
        QCOMPARE(openDecodeContexts(), 0);
        message->removeBodyFile();
        delete message;
    }
}

void TestMessageContentThreads::decodeSendAndDestroyAtOnce_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("decoders");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("two decoders, delivered") << 60 << 2 << true;
    QTest::newRow("three decoders, refused") << 40 << 3 << false;
}

void TestMessageContentThreads::decodeSendAndDestroyAtOnce()
{
    QFETCH(int, rounds);
    QFETCH(int, decoders);
    QFETCH(bool, delivered);
    const int count = int(sealed.size());
    std::atomic<int> broken{0};    // a decode that returned part of the content
    std::atomic<int> afterEnd{0};  // content returned after the message was destroyed
    std::atomic<int> missing{0};   // nothing returned while it was whole
    for (int round = 0; round < rounds; ++round) {
        std::vector<Outbox *> messages;
        for (int i = 0; i < count; ++i)
            messages.push_back(copyOf(sealed[size_t(i)], QStringLiteral("t%1r%2m%3").arg(delivered ? 'd' : 'f').arg(round).arg(i)));
        std::vector<std::atomic<bool>> destroying(static_cast<size_t>(count));
        std::vector<std::atomic<bool>> destroyed(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            destroying[size_t(i)] = false;
            destroyed[size_t(i)] = false;
        }
        std::atomic<bool> stop{false};

        std::vector<std::thread> threads;
        for (int d = 0; d < decoders; ++d) {
            threads.emplace_back([&, d] {
                std::mt19937 random(unsigned(round * 31 + d));
                while (!stop.load()) {
                    const int i = int(random() % unsigned(count));
                    const Sealed &one = sealed[size_t(i)];
                    Outbox *message = messages[size_t(i)];
                    const bool gone = destroyed[size_t(i)].load();
                    bool whole = false;
                    bool empty = false;
                    if (one.voice) {
                        const QByteArray audio = message->audioBody();
                        whole = audio == one.audio;
                        empty = audio.isEmpty();
                    } else if (random() % 2) {
                        const QString text = message->bodyText();
                        whole = isWholeText(one, text);
                        empty = text.isEmpty();
                    } else {
                        const QList<PeltoAttachmentRecord> list = message->attachments();
                        whole = isWholeList(one, list);
                        empty = list.isEmpty();
                    }
                    if (!whole && !empty)
                        ++broken;
                    if (gone && !empty)
                        ++afterEnd;
                    if (!destroying[size_t(i)].load() && !whole)
                        ++missing;
                }
            });
        }
        // The send's answers arrive on their own thread: the server's ID,
        // then the outcome (time and again).
        threads.emplace_back([&] {
            std::mt19937 random(unsigned(round * 17 + 5));
            while (!stop.load()) {
                const int i = int(random() % unsigned(count));
                Outbox *message = messages[size_t(i)];
                if (message->awaitsServerId())
                    message->setMsgId(QStringLiteral("m%1r%2m%3").arg(delivered ? 'd' : 'f').arg(round).arg(i));
                message->finishSend(delivered);
            }
        });
        // The cleaner destroys them one by one, in no order.
        std::thread cleaner([&] {
            std::mt19937 random(unsigned(round * 13 + 1));
            std::vector<int> order(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                order[size_t(i)] = i;
            std::shuffle(order.begin(), order.end(), random);
            for (int i : order) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
                destroying[size_t(i)] = true;
                messages[size_t(i)]->markDestroyed();
                destroyed[size_t(i)] = true;
            }
        });
        cleaner.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
        for (std::thread &thread : threads)
            thread.join();

        for (Outbox *message : messages) {
            QVERIFY2(message->isDestroyed(), qPrintable(message->msgId()));
            QVERIFY2(keepsNothing(message), qPrintable(message->msgId()));
        }
        // Destroyed, whatever ID each was opened under: none is left in the core.
        QCOMPARE(openDecodeContexts(), 0);
        for (Outbox *message : messages) {
            message->removeBodyFile();
            delete message;
        }
    }
    QCOMPARE(broken.load(), 0);
    QCOMPARE(afterEnd.load(), 0);
    QCOMPARE(missing.load(), 0);
}

QTEST_MAIN(TestMessageContentThreads)
#include "tst_messagecontentthreads.moc"
