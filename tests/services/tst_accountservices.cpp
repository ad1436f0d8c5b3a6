// The account services against the real loopback server: the account's
// information with its devices, a refused fetch that leaves the lists empty,
// one device of an account suspending the other (which then cannot log in),
// e-mail addresses and phone numbers linked and unlinked (bad ones refused
// with their texts), and the termination of an account inside a session and
// from the login screen, after which nothing of it is left and it cannot log
// in.

#include "AccountTestSupport.h"

#include "PeltoWire.h"
#include "app/PeltoAccountInfo.h"
#include "app/PeltoLinkedId.h"
#include "app/PeltoStatus.h"
#include "services/PeltoAccountinfoService.h"
#include "services/PeltoDevicesuspendService.h"
#include "services/PeltoExternalIDLinkService.h"
#include "services/PeltoSetSyncStateService.h"
#include "services/PeltoTerminateService.h"

#include <QHostInfo>
#include <QRegularExpression>

#include <atomic>
#include <thread>

using namespace AccountTest;

namespace {

// All accounts registered here share this password, so a test that needs a refusal passes some
// other literal instead.
const QString password = QStringLiteral("account road 1234");

// Looks the pointer up anew on each call, so it follows a change of session. It is null while no
// session is current, so callers dereference it only after a login.
PeltoAccountInfo *info()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    return context ? context->accountInfo : nullptr;
}

// An empty slot becomes a null string at its own index, so a comparison checks where an entry sits
// as well as its text. The array passed in must have PeltoAccountInfo::slotCount entries, as
// emailIds and phoneIds do.
QStringList slotTexts(PeltoLinkedId *const *slotSet)
{
    QStringList texts;
    for (int i = 0; i < PeltoAccountInfo::slotCount; ++i)
        texts.append(slotSet[i] ? slotSet[i]->text : QString());
    return texts;
}

// The length must equal PeltoAccountInfo::slotCount: slotTexts() returns one string per slot, and
// a list of another length never compares equal to it.
QStringList emptySlots()
{
    return QStringList{QString(), QString(), QString()};
}

// Kind 1 is an e-mail address and kind 2 a phone number. With remove set, the same request unlinks
// the ID.
Outcome link(int kind, const QString &id, bool remove = false)
{
    return run(new PeltoExternalIDLinkService(kind, id, remove));
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one server and one account
// with two devices. What a test links stays linked at the server after logout, so tests that link
// an ID also unlink it, because later ones compare against empty slots. The suspension of the
// second device is not undone, so a test that needs that device has to be declared before it.
class TestAccountServices : public QObject
{
    Q_OBJECT

private:
    // Declared before accounts, and therefore destroyed after it: the directory still exists while
    // the accounts object is torn down.
    QTemporaryDir dir;
    std::unique_ptr<LoopbackAccounts> accounts;
    QString userId;

    // Selects the first device again before the login, since an earlier test may have left another
    // one selected.
    void loginFirst()
    {
        accounts->use(QStringLiteral("first"));
        const Outcome outcome = accounts->login(userId, password);
        QVERIFY2(outcome.success, qPrintable(outcome.errorText));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        accounts = std::make_unique<LoopbackAccounts>(dir.path());
        QVERIFY(accounts->start());
        userId = QStringLiteral("acct") + UsersTest::randomHex(4);
        Outcome first = accounts->registerDevice(QStringLiteral("first"), userId, password);
        QVERIFY2(first.success, qPrintable(first.errorText));
        // The final true adds this device to the account registered just above instead of making a
        // new account. accountInfoListsTheDevices() counts on exactly these two.
        Outcome second = accounts->registerDevice(QStringLiteral("second"), userId, password, true);
        QVERIFY2(second.success, qPrintable(second.errorText));
    }

    // Runs after each test and each data row, also when a check failed halfway. The main server is
    // restored first because some tests point the client at another one and may end before
    // switching back. The counts are polled, so objects that go away shortly after the logout do
    // not fail the test.
    void cleanup()
    {
        accounts->useMainServer();
        LoopbackAccounts::logout();
        QTRY_COMPARE(ServiceTest::liveCount(0), 0);
        QTRY_COMPARE(ServiceTest::liveCount(5), 0);
        QTRY_COMPARE(ServiceTest::liveCount(7), 0);
    }

    void cleanupTestCase() { stopServiceReaper(); }

    void withoutSessionRefused_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("account info") << QStringLiteral("info");
        QTest::newRow("device suspend") << QStringLiteral("suspend");
        QTest::newRow("terminate in a session") << QStringLiteral("terminate");
        QTest::newRow("ID link") << QStringLiteral("link");
    }

    // Needs no logout of its own: initTestCase() registers devices without leaving a session open,
    // and cleanup() logs out after each row. The "link" row is the one that reaches the final
    // else.
    void withoutSessionRefused()
    {
        QFETCH(QString, service);
        QVERIFY(!PeltoSessionContext::current());
        Outcome outcome;
        if (service == QLatin1String("info"))
            outcome = run(new PeltoAccountinfoService);
        else if (service == QLatin1String("suspend"))
            outcome = run(new PeltoDevicesuspendService(nullptr));
        else if (service == QLatin1String("terminate"))
            outcome = run(new PeltoTerminateService(QString(), password));
        else
            outcome = link(1, QStringLiteral("someone@example.com"));
        // Checked apart from success, because a request refused for want of a session must still
        // report to its caller.
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errorText, QStringLiteral("active session required"));
    }

    void accountInfoListsTheDevices()
    {
        loginFirst();
        const Outcome outcome = run(new PeltoAccountinfoService);
        QVERIFY2(outcome.success, qPrintable(outcome.errorText));
        QCOMPARE(outcome.errorText, QStringLiteral("success!"));
        QVERIFY(info()->loaded);
        QCOMPARE(info()->devices.size(), 2);
        const QString own = PeltoSessionContext::current()->appIdCache;
        int ownCount = 0;
        for (const PeltoCore::PeltoDevice *device : info()->devices)
            ownCount += device->appId == own ? 1 : 0;
        // Exactly one entry may carry this device's app ID: none would mean the list misses the
        // device asking, two that it was listed twice.
        QCOMPARE(ownCount, 1);
        // Both devices were registered on this machine: each is named after
        // it and after the system it runs on.
        const QString host = QHostInfo::localHostName().remove(QRegularExpression(QStringLiteral("\\.local$")));
        // Only a trailing ".local" was cut from the host name, so on a machine called box.local
        // both devices must be named "Desktop box".
        for (const PeltoCore::PeltoDevice *device : info()->devices) {
            QCOMPARE(device->name, QStringLiteral("Desktop ") + host);
            QCOMPARE(device->detail, QStringLiteral("Linux"));
            QCOMPARE(device->second, QStringLiteral("Linux"));
        }
    }

    // A server that does not know this device refuses the fetch; the lists
    // filled by an earlier fetch are empty afterwards.
    void refusedFetchLeavesTheListsEmpty()
    {
        loginFirst();
        // Gives the e-mail list an entry beforehand. Without it, the empty slots found after the
        // refusal would prove nothing.
        QVERIFY(link(1, QStringLiteral("kept@example.com")).success);
        QVERIFY(run(new PeltoAccountinfoService).success);
        QVERIFY(!info()->devices.isEmpty());
        QVERIFY(info()->emailIds[0]);

        // A second server with a directory of its own, so it has no record of the account. The
        // session opened at the main server stays current while the request goes to this one.
        PeltoTestServerProcess stranger(dir.filePath(QStringLiteral("stranger")));
        QVERIFY(stranger.start());
        LoopbackAccounts::useServer(stranger.baseUrl(), stranger.credential());
        const Outcome outcome = run(new PeltoAccountinfoService);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errorText,
                 PeltoStatus(PeltoWire::Code::DeviceNotInAccount).apiCodeText(QStringLiteral("fetching account info")));
        QVERIFY(info()->devices.isEmpty());
        QCOMPARE(slotTexts(info()->emailIds), emptySlots());
        QCOMPARE(slotTexts(info()->phoneIds), emptySlots());
        QVERIFY(!info()->loaded);
        accounts->useMainServer();
        // The refusal emptied the local lists, and unlinking an ID that is not linked posts
        // nothing. The fetch brings the address back first, so that the unlink below really
        // reaches the server and leaves no link behind for later tests.
        QVERIFY(run(new PeltoAccountinfoService).success);
        QVERIFY(link(1, QStringLiteral("kept@example.com"), true).success);
        QVERIFY(!slotTexts(info()->emailIds).contains(QStringLiteral("kept@example.com")));
    }

    void linkAndUnlink()
    {
        loginFirst();
        const QString address = QStringLiteral("first.device@example.com");
        Outcome added = link(1, address);
        QVERIFY2(added.success, qPrintable(added.errorText));
        QCOMPARE(added.errorText, QStringLiteral("success!"));
        QCOMPARE(slotTexts(info()->emailIds), (QStringList{address, QString(), QString()}));
        QVERIFY(!info()->emailIds[0]->confirmed);
        QCOMPARE(info()->emailIds[0]->kind, 1);

        // Linked again: a fresh unconfirmed entry, still one.
        QVERIFY(link(1, address).success);
        QCOMPARE(slotTexts(info()->emailIds), (QStringList{address, QString(), QString()}));

        // A phone number goes out, and is kept, in E.164 form.
        QVERIFY(link(2, QStringLiteral("+44 20 7946 0958")).success);
        QCOMPARE(slotTexts(info()->phoneIds), (QStringList{QStringLiteral("+442079460958"), QString(), QString()}));
        QCOMPARE(info()->phoneIds[0]->kind, 2);

        // The server lists both for the account.
        QVERIFY(run(new PeltoAccountinfoService).success);
        // Only presence is checked here, not the slot in which the fetch puts the entry.
        QVERIFY(slotTexts(info()->emailIds).contains(address));
        QVERIFY(slotTexts(info()->phoneIds).contains(QStringLiteral("+442079460958")));

        Outcome removed = link(1, address, true);
        QVERIFY2(removed.success, qPrintable(removed.errorText));
        // Looks at the local copy as the unlink itself left it, before another fetch replaces it.
        QVERIFY(!slotTexts(info()->emailIds).contains(address));
        QVERIFY(link(2, QStringLiteral("+442079460958"), true).success);
        // Refills the lists from the server, so the empty slots below show that both removals took
        // effect there and not just in this copy.
        QVERIFY(run(new PeltoAccountinfoService).success);
        QCOMPARE(slotTexts(info()->emailIds), emptySlots());
        QCOMPARE(slotTexts(info()->phoneIds), emptySlots());

        // Removing what is not linked posts nothing and succeeds.
        Outcome again = link(1, address, true);
        QVERIFY(again.success);
        // The text differs from "success!", which tells a removal that had nothing to do from one
        // that was carried out.
        QCOMPARE(again.errorText, QStringLiteral("it's already removed!"));
    }

    // The account requests change the information on their threads while
    // the settings pages, the password change and the console read it there:
    // each reader sees whole records, never one a request is replacing.
    void infoReadWhileRequestsChangeIt_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("account info refreshed") << QStringLiteral("info");
        QTest::newRow("an address unlinked and linked") << QStringLiteral("link");
        QTest::newRow("sync mode switched") << QStringLiteral("sync");
    }

    void infoReadWhileRequestsChangeIt()
    {
        QFETCH(QString, request);
        loginFirst();
        const QString address = QStringLiteral("reader@example.com");
        const QString phone = QStringLiteral("+442079460958");
        QVERIFY(link(1, address).success);
        QVERIFY(link(2, phone).success);
        QVERIFY(run(new PeltoAccountinfoService).success);
        // Fetched once, before the threads start, and valid for all of them because the session
        // stays open until cleanup().
        PeltoAccountInfo *shared = info();
        const QString appId = PeltoSessionContext::current()->appIdCache;
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::atomic<int> wrong{0};
        // Captures the counters and the flag by reference, so both threads must be joined before
        // this function returns. The loop goes through linkedIds() and deviceList(), not through
        // the emailIds and devices members that the single-threaded tests read directly.
        const auto reader = [&] {
            while (!done) {
                for (const PeltoLinkedId &id : shared->linkedIds()) {
                    // Just these two IDs are linked, so any other text is a damaged record. A
                    // missing entry is no error, since the "link" row keeps removing the address.
                    if (id.text != address && id.text != phone)
                        ++wrong;
                }
                for (const PeltoCore::PeltoDevice &device : shared->deviceList()) {
                    if (device.appId.isEmpty())
                        ++wrong;
                }
                // The console's and the sync switch's reads; any value will do.
                const bool listed = !shared->thisDeviceText(appId).isNull();
                // Both arms add one: the condition is there for the reads it makes, and the
                // counter holds the number of passes.
                reads += (bool(shared->loaded) || bool(shared->flag) || listed) ? 1 : 1;
                std::this_thread::yield();
            }
        };
        std::thread pages(reader);
        std::thread console(reader);
        // Failures are counted and checked after the joins. A QVERIFY in the loop would return
        // while the threads are still joinable, and destroying a joinable std::thread ends the
        // process.
        int failed = 0;
        // In the "link" row even rounds unlink and odd rounds link. Round 0 therefore removes the
        // address linked above, and round 15, the last, leaves it linked for the removal at the
        // end.
        for (int round = 0; round < 16; ++round) {
            Outcome outcome;
            if (request == QLatin1String("info"))
                outcome = run(new PeltoAccountinfoService);
            else if (request == QLatin1String("link"))
                outcome = link(1, address, round % 2 == 0);
            else
                outcome = run(new PeltoSetSyncStateService(!shared->flag, shared, appId));
            failed += outcome.success ? 0 : 1;
        }
        done = true;
        pages.join();
        console.join();
        QCOMPARE(failed, 0);
        QCOMPARE(wrong.load(), 0);
        // Guards against an empty pass: had neither reader completed a round, wrong would be 0 as
        // well.
        QVERIFY(reads.load() > 0);
        QVERIFY(link(1, address, true).success);
        QVERIFY(link(2, phone, true).success);
    }

    void nationalPhoneNumberBecomesE164()
    {
        loginFirst();
        const QByteArray region = PeltoUtil::regionCode;
        PeltoUtil::regionCode = "US";
        const Outcome added = link(2, QStringLiteral("(650) 253-0000"));
        // Restored before the first check, since a failing check returns at once and would leave
        // "US" set for the tests that follow.
        PeltoUtil::regionCode = region;
        QVERIFY2(added.success, qPrintable(added.errorText));
        QCOMPARE(slotTexts(info()->phoneIds).first(), QStringLiteral("+16502530000"));
        QVERIFY(link(2, QStringLiteral("+16502530000"), true).success);
    }

    void badIdsRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("address without local part") << 1 << QStringLiteral("@example.com") << QStringLiteral("email failed validation");
        QTest::newRow("no address at all") << 1 << QStringLiteral("plain words") << QStringLiteral("email failed validation");
        QTest::newRow("too short a number") << 2 << QStringLiteral("+1 12") << QStringLiteral("phone failed validation");
        QTest::newRow("letters for a number") << 2 << QStringLiteral("call me") << QStringLiteral("phone failed validation");
    }

    void badIdsRefused()
    {
        QFETCH(int, kind);
        QFETCH(QString, id);
        QFETCH(QString, text);
        loginFirst();
        const Outcome outcome = link(kind, id);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errorText, text);
        // The kind selects the list to look at. A refused ID must not take up a slot, and the
        // slots are empty to begin with because earlier tests removed their links.
        QCOMPARE(slotTexts(kind == 1 ? info()->emailIds : info()->phoneIds), emptySlots());
    }

    // Three slots per kind: a fourth address is linked on the server but
    // not kept here.
    void fourthAddressNotKept()
    {
        loginFirst();
        QStringList addresses;
        for (int i = 1; i <= 4; ++i) {
            addresses.append(QStringLiteral("slot%1@example.com").arg(i));
            QVERIFY(link(1, addresses.last()).success);
        }
        // Slots fill in the order of linking and the fourth address pushes none out: slot1 to
        // slot3 stay, although linking slot4 also reported success.
        QCOMPARE(slotTexts(info()->emailIds), addresses.mid(0, 3));
        for (const QString &address : addresses)
            link(1, address, true);
    }

    // The first device suspends the second, which cannot log in afterwards.
    // The device list is refreshed between the request's making and its run.
    void suspendTheOtherDevice()
    {
        loginFirst();
        // A null device is accepted by the constructor and refused only when the request runs.
        Outcome noDevice = run(new PeltoDevicesuspendService(nullptr));
        QVERIFY(!noDevice.success);
        QCOMPARE(noDevice.errorText, QStringLiteral("Failed to make key for suspend"));

        QVERIFY(run(new PeltoAccountinfoService).success);
        const QString own = PeltoSessionContext::current()->appIdCache;
        PeltoCore::PeltoDevice *other = nullptr;
        for (PeltoCore::PeltoDevice *device : info()->devices) {
            if (device->appId != own)
                other = device;
        }
        QVERIFY(other);
        // A refresh of the account information deletes every listed device
        // after the request was made and before it runs: it carries a copy.
        auto *suspend = new PeltoDevicesuspendService(other);
        // From here on the pointer in other refers to a deleted device and must not be used.
        QVERIFY(run(new PeltoAccountinfoService).success);
        const Outcome outcome = run(suspend);
        QVERIFY2(outcome.success, qPrintable(outcome.errorText));
        QCOMPARE(outcome.errorText, QStringLiteral("success!"));
        // A successful suspension marks the account information as not loaded, as the device list
        // fetched before it is out of date.
        QVERIFY(!info()->loaded);
        LoopbackAccounts::logout();

        accounts->use(QStringLiteral("second"));
        const Outcome suspended = accounts->login(userId, password);
        QVERIFY(!suspended.success);
        QCOMPARE(suspended.errorText, PeltoStatus(PeltoWire::Code::DeviceNotInAccount).apiCodeText(QString()));
        // The first device still gets in, so the suspension hit the other device and not the
        // account as a whole.
        loginFirst();
    }

    // The requester's work after a termination: nothing of the account stays.
    void terminateInASession()
    {
        // Termination cannot be undone, so it gets an account of its own and the shared one
        // survives for the other tests.
        const QString victim = QStringLiteral("gone") + UsersTest::randomHex(4);
        QVERIFY(accounts->registerDevice(QStringLiteral("victim"), victim, password).success);
        QVERIFY(accounts->login(victim, password).success);
        // The wrong password is tried while the account still exists. The user ID is empty because
        // the session tells which account is meant.
        const Outcome wrong = run(new PeltoTerminateService(QString(), QStringLiteral("not the password")));
        QVERIFY(!wrong.success);
        QCOMPARE(wrong.errorText,
                 PeltoStatus(PeltoWire::Code::InvalidLogin).apiCodeText(QStringLiteral("on terminate")));

        // Makes loaded true beforehand, so that finding it false after the termination means
        // something.
        QVERIFY(run(new PeltoAccountinfoService).success);
        const Outcome outcome = run(new PeltoTerminateService(QString(), password));
        QVERIFY2(outcome.success, qPrintable(outcome.errorText));
        QCOMPARE(outcome.errorText, QStringLiteral("success!"));
        QVERIFY(!info()->loaded);
        // The session is closed and its database dropped before the remaining files are removed.
        // After this call info() returns null.
        PeltoSessionContext::closeSessionAndDropDatabase();
        PeltoUtil::removeDataFiles();
        QCOMPARE(QDir(accounts->path(QStringLiteral("victim"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());

        const Outcome after = accounts->login(victim, password);
        QVERIFY(!after.success);
        // Nor can the terminated account be brought to this device again.
        const Outcome again = accounts->registerDevice(QStringLiteral("victim"), victim, password, true);
        QVERIFY(!again.success);
    }

    // Only a body that reads wholly as the number 0 is a termination; the
    // request carries no app ID.
    void externalTerminateReadsTheNumber_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("zero and a line feed") << QByteArray("0\n") << 0;
        QTest::newRow("twelve") << QByteArray("12") << 12;
        QTest::newRow("not a number") << QByteArray("<html>busy</html>") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void externalTerminateReadsTheNumber()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        FixedReplyServer fixed(body);
        LoopbackAccounts::useServer(fixed.baseUrl(), accounts->server->credential());
        const Outcome outcome = run(new PeltoTerminateService(QStringLiteral("someone77"), password));
        QCOMPARE(outcome.success, code == 0);
        QCOMPARE(outcome.errorText, code == 0 ? QStringLiteral("success!")
                                              : PeltoStatus(code).apiCodeText(QStringLiteral("on terminate")));
        QVERIFY(fixed.received.contains("name=\"json_secure\""));
        QVERIFY(!fixed.received.contains("name=\"json_id\""));
    }

    void terminateWithoutASession()
    {
        const QString outsider = QStringLiteral("out") + UsersTest::randomHex(4);
        QVERIFY(accounts->registerDevice(QStringLiteral("outsider"), outsider, password).success);
        QVERIFY(!PeltoSessionContext::current());
        const Outcome wrong = run(new PeltoTerminateService(outsider, QStringLiteral("not the password")));
        QVERIFY(!wrong.success);
        QCOMPARE(wrong.errorText,
                 PeltoStatus(PeltoWire::Code::InvalidLogin).apiCodeText(QStringLiteral("on terminate")));

        // With no session open, the user ID has to be passed in. The refused attempt above must
        // have left the account intact for this one to succeed.
        const Outcome outcome = run(new PeltoTerminateService(outsider, password));
        QVERIFY2(outcome.success, qPrintable(outcome.errorText));
        const Outcome after = accounts->login(outsider, password);
        QVERIFY(!after.success);
        // A terminated account is refused with AccountSuspended, whereas a single suspended device
        // gets DeviceNotInAccount.
        QCOMPARE(after.errorText, PeltoStatus(PeltoWire::Code::AccountSuspended).apiCodeText(QString()));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAccountServices)
#include "tst_accountservices.moc"
