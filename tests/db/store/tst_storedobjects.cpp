// Stored object base, notify lists and the account row.
#include "db/PeltoAccount.h"
#include "db/PeltoDBObject.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoSchema.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QSqlField>
#include <QSqlRelationalTableModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <functional>
#include <thread>

using PeltoCore::PeltoAccount;

namespace {

const QString keyHex = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");

// A minimal stored class over the error table, using the shared steps.
class ErrorRow : public PeltoDBObject
{
public:
    // Without a row the id is -1, which makes the first save() an insert.
    ErrorRow() = default;
    explicit ErrorRow(int rowId, int *deaths = nullptr) : m_deaths(deaths)
    {
        // The id has to be set before loadRow, which is not given one as an argument. If no such
        // row exists, the members keep their initial values and the id stays, as saveLoadRemove
        // checks.
        id = rowId;
        loadRow(&ErrorRow::tableModel, [this](const QSqlRecord &r) {
            code = r.value(PeltoSchema::Error::code).toLongLong();
            userRef = r.value(PeltoSchema::Error::userRef).toString();
        });
    }
    ~ErrorRow() override
    {
        if (m_deaths)
            ++*m_deaths;
    }
    static QSqlRelationalTableModel *tableModel() { return makeTableModel(PeltoSchema::errorTable); }
    // The fields of a row to be inserted. QSqlRecord ignores setValue for a name it does not hold,
    // so a column filled in by save() has to be appended here as well.
    static QSqlRecord newRecord()
    {
        QSqlRecord r;
        r.append(QSqlField(PeltoSchema::idColumn, QVariant::Int));
        r.append(QSqlField(PeltoSchema::Error::userRef, QVariant::String));
        r.append(QSqlField(PeltoSchema::Error::code, QVariant::LongLong));
        appendPluginFields(r);
        return r;
    }
    // True means that a row was inserted. An update gives false, and so do a failure and a save
    // with nothing to do; saveFailed tells the failure apart.
    bool save() override
    {
        return saveRow(&ErrorRow::tableModel, &ErrorRow::newRecord, [this](QSqlRecord &r) {
            r.setValue(PeltoSchema::Error::userRef, userRef);
            r.setValue(PeltoSchema::Error::code, code);
        });
    }
    bool remove() { return removeRow(&ErrorRow::tableModel); }
    void emptyOperation() override {}

    qint64 code = 0;
    QString userRef;

private:
    // Belongs to the test and has to outlive the object, whose destructor writes to it. Null when
    // the deaths are not counted.
    int *m_deaths = nullptr;
};

// Keeps the base's save.
class BaseOnly : public PeltoDBObject
{
public:
    void emptyOperation() override {}
};

// A query without a row gives an invalid QVariant, which reads as 0 and as null. finish() ends the
// statement before the caller goes on to change or close the database.
QVariant single(const QString &sql)
{
    QSqlQuery q = execQuery(sql);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}

// What the account stress below changes.
enum class AccountChange { SealedSetting, EveryText, NumbersSaved };

// Each text and byte value of the account, given and read as bytes.
QList<std::function<void(PeltoAccount &, const QByteArray &)>> accountTextSetters()
{
    // Has to name the same members as accountTexts. One that is only read there would still be
    // empty at the final comparison and fail it; one that is only set here would go unchecked.
    // gcmID is text, and the digits given to it pass through Latin-1 unchanged.
    return {
        [](PeltoAccount &a, const QByteArray &v) { a.userName = v; },
        [](PeltoAccount &a, const QByteArray &v) { a.appID = v; },
        [](PeltoAccount &a, const QByteArray &v) { a.wsSeed = v; },
        [](PeltoAccount &a, const QByteArray &v) { a.privateKey = v; },
        [](PeltoAccount &a, const QByteArray &v) { a.ePrivateKey = v; },
        [](PeltoAccount &a, const QByteArray &v) { a.defaultTTL = v; },
        [](PeltoAccount &a, const QByteArray &v) { a.sessionTimeout = v; },
        [](PeltoAccount &a, const QByteArray &v) { a.gcmID = QString::fromLatin1(v); },
        [](PeltoAccount &a, const QByteArray &v) { a.userSigningKey = v; },
    };
}

QList<QByteArray> accountTexts(const PeltoAccount &a)
{
    return {a.userName, a.appID, a.wsSeed, a.privateKey, a.ePrivateKey, a.defaultTTL, a.sessionTimeout,
            QString(a.gcmID).toLatin1(), a.userSigningKey};
}

// A value the changer gave: a number written four times (or none yet).
bool wholeValue(const QByteArray &value)
{
    // For round 12 the value is "12121212": its first quarter "12", repeated four times, gives it
    // back. A mixture such as "12121313" has the same first quarter and does not match. An empty
    // value passes, since the reader may look before the first change.
    return value.size() % 4 == 0 && value == value.left(value.size() / 4).repeated(4);
}

} // namespace

// init and cleanup give each test and each data row a store file of its own. The tests rely on
// that when they expect the first saved row to get id 1.
class TestStoredObjects : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        dataDirectory = m_dir.path();
    }

    // The file was removed by the previous cleanup, so this open makes an empty one.
    void init()
    {
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
    }

    void cleanup()
    {
        closeDatabase();
        QFile::remove(databaseFilePath());
    }

    void notifyListKeys()
    {
        PeltoNotifyList list;
        QVERIFY(list.keys().isEmpty());
        BaseOnly a, b, c;
        // The keys go in out of order and one object stands under several of them. The list must
        // come back sorted, with digits before letters, and with one entry for each key rather
        // than for each object.
        for (const QString &key : { QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("0042") })
            list.items.insert(key, &a);
        list.items.insert(QStringLiteral("b"), &b);
        list.items.insert(QStringLiteral("c"), &c);
        QCOMPARE(list.keys(), (QList<QString>{ "0042", "a", "b", "c", "m", "z" }));
        // keys() gives the permit back.
        QVERIFY(list.semaphore.tryAcquire());
        // The second attempt has to fail: it shows that the semaphore has exactly one permit, so
        // keys() did not release one too many. The permit is then returned.
        QVERIFY(!list.semaphore.tryAcquire());
        list.semaphore.release();
    }

    void notifyListLeavesObjectsAlive()
    {
        int deaths = 0;
        auto *list = new PeltoNotifyList;
        // No row has id -1, so the objects stay at their initial values; only the count of their
        // destructors matters here.
        auto *one = new ErrorRow(-1, &deaths);
        auto *two = new ErrorRow(-1, &deaths);
        list->items.insert(QStringLiteral("1"), one);
        list->items.insert(QStringLiteral("2"), two);
        delete list;
        QCOMPARE(deaths, 0);
        delete one;
        delete two;
        QCOMPARE(deaths, 2);
    }

    void signalsCrossThreads()
    {
        PeltoNotifyList list;
        QSignalSpy added(&list, &PeltoNotifyList::addedItem);
        QSignalSpy changed(&list, &PeltoNotifyList::changedItem);
        QList<PeltoDBObject *> received;
        // Queued, with the test object as context, so the lambda runs in the test's thread and
        // `received` needs no lock. The spies above record directly in the thread that emits.
        connect(&list, &PeltoNotifyList::deletedItem, this,
                [&received](PeltoDBObject *item) { received << item; }, Qt::QueuedConnection);
        BaseOnly object;
        QThread *worker = QThread::create([&list, &object] {
            emit list.addedItem(&object);
            emit list.changedItem(&object);
            emit list.deletedItem(&object);
        });
        worker->start();
        // The thread has to be finished before it is deleted, and before the spies' counts are
        // read here. It also uses the list and the object, which live on this function's stack.
        QVERIFY(worker->wait(10000));
        delete worker;
        // The queued call arrives only when this thread handles events, which the macro does while
        // it waits.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
        QCOMPARE(received.first(), static_cast<PeltoDBObject *>(&object));
        QCOMPARE(added.count(), 1);
        QCOMPARE(changed.count(), 1);
    }

    // A receiver in the emptying thread may look at the list it hears from.
    void removalsAnnouncedWithTheListFree()
    {
        PeltoNotifyList list;
        list.items.insert(QStringLiteral("1"), new ErrorRow);
        list.items.insert(QStringLiteral("2"), new ErrorRow);
        QList<bool> listFree;
        connect(&list, &PeltoNotifyList::deletedItem, this, [&list, &listFree](PeltoDBObject *) {
            // The direct connection runs this inside the emit, in the thread that empties the
            // list. tryAcquire reports a semaphore that is still held, where acquire would wait
            // for its own thread for ever.
            const bool free = list.semaphore.tryAcquire();
            if (free)
                list.semaphore.release();
            listFree << free;
        }, Qt::DirectConnection);
        list.takeAllAndDispose();
        QCoreApplication::sendPostedEvents();
        // One entry for each of the two items, both taken while the list was free.
        QCOMPARE(listFree, (QList<bool>{true, true}));
        QVERIFY(list.items.isEmpty());
    }

    void baseSaveSaysWhetherSavingIsDue_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("due");
        // An id of -1 stands for an object without a row, which is due even when unmodified. In
        // the last row `deleted` outweighs `modified`.
        QTest::newRow("new") << -1 << false << false << true;
        QTest::newRow("stored, clean") << 4 << false << false << false;
        QTest::newRow("stored, modified") << 4 << true << false << true;
        QTest::newRow("deleted") << 4 << true << true << false;
    }

    void baseSaveSaysWhetherSavingIsDue()
    {
        QFETCH(int, id);
        QFETCH(bool, modified);
        QFETCH(bool, deleted);
        QFETCH(bool, due);
        BaseOnly object;
        object.id = id;
        object.modified = modified;
        object.deleted = deleted;
        QCOMPARE(object.save(), due);
    }

    void saveLoadRemove()
    {
        ErrorRow row;
        row.userRef = QStringLiteral("007");     // an ID that looks like a number
        // 2 to the power of 40 is 1099511627776, too large for 32 bits, so a column or conversion
        // that is too narrow would show.
        row.code = Q_INT64_C(1) << 40;
        // The first and the last of the plug-in slots are filled; an index that is off by one
        // would lose one of them. Slot 5 is left alone and must load as empty.
        row.pluginData[0] = QStringLiteral("00123");
        row.pluginData[19] = QStringLiteral("Ünïcødé");
        QVERIFY(row.save());
        QCOMPARE(row.id, 1);
        QVERIFY(!row.modified);

        // Reads through a new object, so the values come from the file and not from the members
        // just set.
        ErrorRow loaded(row.id);
        QCOMPARE(loaded.userRef, QStringLiteral("007"));
        QCOMPARE(loaded.code, Q_INT64_C(1) << 40);
        QCOMPARE(loaded.pluginData[0], QStringLiteral("00123"));
        QCOMPARE(loaded.pluginData[19], QStringLiteral("Ünïcødé"));
        QVERIFY(loaded.pluginData[5].isEmpty());

        loaded.code = 9;
        loaded.modified = true;
        // False alone does not say that the write happened. The cleared `modified`, the unset
        // `saveFailed` and the fresh load below show that it did.
        QVERIFY(!loaded.save());          // an update, not an insert
        QVERIFY(!loaded.modified);
        QVERIFY(!loaded.saveFailed);
        QCOMPARE(ErrorRow(1).code, 9);

        QVERIFY(loaded.remove());
        QVERIFY(loaded.deleted);
        QVERIFY(single(QStringLiteral("SELECT COUNT(*) FROM Pelto_Error")).toInt() == 0);
        // Marked as modified again, so that `deleted` is what holds the save back and not a clean
        // state.
        loaded.modified = true;
        QVERIFY(!loaded.save());          // deleted objects are never written

        // A missing row: defaults stay, the id is kept; its delete still marks it.
        ErrorRow missing(42);
        QCOMPARE(missing.id, 42);
        QCOMPARE(missing.code, 0);
        QVERIFY(missing.userRef.isNull());
        missing.remove();
        QVERIFY(missing.deleted);
    }

    void cleanSaveTouchesNothing()
    {
        // After this first save the row has an id and is unmodified, so the next save has nothing
        // to write.
        ErrorRow row;
        QVERIFY(row.save());
        // With the semaphore taken elsewhere, a save with nothing to do must
        // still return at once.
        databaseSemaphore.acquire();
        // The result is kept and the semaphore released before the check, because a failing
        // QVERIFY leaves the function at once and the semaphore would stay taken for the tests
        // that follow.
        const bool saved = row.save();
        databaseSemaphore.release();
        QVERIFY(!saved);
    }

    void failedSaveIsNotMarkedSaved()
    {
        // The trigger makes SQLite abort each insert into the table, a failure that can be
        // switched on and off without touching the connection.
        runStatement(QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON Pelto_Error BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        ErrorRow row;
        row.code = 5;
        row.modified = true;
        QVERIFY(!row.save());
        QCOMPARE(row.id, -1);
        QVERIFY(row.modified);
        QVERIFY(row.saveFailed);
        runStatement(QStringLiteral("DROP TRIGGER no_insert"));
        // Nothing is set again before this second try: the failed save left the id at -1 and
        // `modified` on, so the same object is still due as an insert.
        QVERIFY(row.save());
        QCOMPARE(row.id, 1);
        QVERIFY(!row.saveFailed);

        runStatement(QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON Pelto_Error BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        row.code = 6;
        row.modified = true;
        QVERIFY(!row.save());
        QVERIFY(row.modified);
        QVERIFY(row.saveFailed);
        // The refused update left the old value in the row; the 6 is held by the object alone.
        QCOMPARE(ErrorRow(1).code, 5);
        runStatement(QStringLiteral("DROP TRIGGER no_update"));

        // An update of a row that is gone is a failure too.
        runStatement(QStringLiteral("DELETE FROM Pelto_Error"));
        // The object still has id 1 and is still modified from the refused update, so this save is
        // an update that matches no row. It must neither pass as done nor insert the row anew.
        QVERIFY(!row.save());
        QVERIFY(row.modified);
        QVERIFY(row.saveFailed);
    }

    void concurrentSaves()
    {
        const int threads = 4;
        const int perThread = 40;
        // Each round makes a new object, so each save is an insert. Only ids of successful inserts
        // are collected; a lost one makes the list shorter than 40 and fails the check on its size
        // below.
        auto work = [] {
            QList<int> ids;
            for (int i = 0; i < perThread; ++i) {
                ErrorRow row;
                row.code = i;
                if (row.save())
                    ids << row.id;
            }
            return ids;
        };
        // A pool of this function's own: its threads end before it returns,
        // not at exit after the libraries' clean-up.
        QThreadPool pool;
        // By default the pool is as wide as the machine has cores. Four threads let all four jobs
        // run at the same time on a smaller machine as well.
        pool.setMaxThreadCount(threads);
        QList<QFuture<QList<int>>> futures;
        for (int t = 0; t < threads; ++t)
            futures << QtConcurrent::run(&pool, work);
        QSet<int> ids;
        for (auto &f : futures) {
            // result() waits for its job, so all inserts are finished when the table is counted.
            const QList<int> got = f.result();
            QCOMPARE(got.size(), perThread);
            for (int id : got)
                ids.insert(id);
        }
        // A set drops duplicates, so 160 entries mean that no two threads were given the same id.
        QCOMPARE(ids.size(), threads * perThread);
        QCOMPARE(single(QStringLiteral("SELECT COUNT(*) FROM Pelto_Error")).toInt(), threads * perThread);
        // A count of 160 and a highest id of 160 together mean that the ids run from 1 to 160
        // without a gap.
        QCOMPARE(single(QStringLiteral("SELECT MAX(_id) FROM Pelto_Error")).toInt(), threads * perThread);
    }

    // These are the members' initial values, held by an account without a row. They differ from
    // what a NULL column loads: accountBooleans expects false for a NULL afEnable, where a missing
    // row leaves true.
    void accountDefaults()
    {
        PeltoAccount account;
        QCOMPARE(account.id, -1);
        QVERIFY(account.afEnable);
        QCOMPARE(account.afSpeed, 3);
        QVERIFY(account.isNewUser);
        QVERIFY(account.vibrateEnabled);
        QVERIFY(account.migrationDoneV3);
        QVERIFY(account.isFriendFinderEnabled);
        QCOMPARE(account.bVersion, -1);
        QVERIFY(!account.ePrivateKeyMig);
        QVERIFY(!account.needsBackup);
        QCOMPARE(account.highE, 0);
        // A missing row keeps them, with the id asked for.
        PeltoAccount missing(1);
        QCOMPARE(missing.id, 1);
        QCOMPARE(missing.afSpeed, 3);
        QCOMPARE(missing.bVersion, -1);
        QVERIFY(missing.userName.isEmpty());
    }

    void accountRoundTrip()
    {
        PeltoAccount account;
        // The length is given because the value has a zero byte in the middle: 4 + 1 + 4 = 9
        // bytes. Handled as a C string anywhere on the way, it would end after "user".
        account.userName = QByteArray("user\x00name", 9);
        account.appID = QByteArray("\x01\x02\x03", 3);
        account.wsSeed = QByteArray(64, '\xab');
        account.privateKey = QByteArray("pk");
        account.ePrivateKey = QByteArray("epk");
        account.userSigningKey = QByteArray("usk");
        account.defaultTTL = QByteArray("sealed-ttl");
        account.sessionTimeout = QByteArray("sealed-timeout");
        account.ePrivateKeyMig = true;
        // This value and the next do not fit into 32 bits; 5000000000 is above the unsigned limit
        // of 4294967295.
        account.highE = Q_INT64_C(0x7fffffffffff);
        account.lastAPID = Q_INT64_C(5000000000);
        account.gcmID = QStringLiteral("push-Ω-1");
        // afEnable, afSpeed, vibrateEnabled, migrationDoneV3 and bVersion get values other than
        // their defaults, so a member that was not stored or not loaded would show up as the
        // default.
        account.afEnable = false;
        account.afSpeed = 7;
        account.needsBackup = true;
        account.isNewUser = true;
        account.connectPopup = true;
        account.wasSynced = true;
        account.vibrateEnabled = false;
        account.migrationDoneV3 = false;
        account.bVersion = 12;
        account.lastScanTime = 1700000000;
        account.isFriendFinderEnabled = false;
        account.bootTime = Q_INT64_C(1765000000123);
        account.pluginData[3] = QStringLiteral("0003");
        account.modified = true;
        QVERIFY(account.save());
        QCOMPARE(account.id, 1);
        // The save before cleared `modified`, and with a row id present nothing is due any more.
        QVERIFY(!account.save());        // nothing changed
        QVERIFY(PeltoAccount::exists());

        PeltoAccount loaded(1);
        QCOMPARE(loaded.userName, account.userName);
        QCOMPARE(loaded.appID, account.appID);
        QCOMPARE(loaded.wsSeed, account.wsSeed);
        QCOMPARE(loaded.privateKey, account.privateKey);
        QCOMPARE(loaded.ePrivateKey, account.ePrivateKey);
        QCOMPARE(loaded.userSigningKey, account.userSigningKey);
        QCOMPARE(loaded.defaultTTL, account.defaultTTL);
        QCOMPARE(loaded.sessionTimeout, account.sessionTimeout);
        QCOMPARE(loaded.ePrivateKeyMig, true);
        QCOMPARE(loaded.highE, account.highE);
        QCOMPARE(loaded.lastAPID, account.lastAPID);
        QCOMPARE(loaded.gcmID, account.gcmID);
        QCOMPARE(loaded.afEnable, false);
        QCOMPARE(loaded.afSpeed, 7);
        QCOMPARE(loaded.needsBackup, true);
        QCOMPARE(loaded.isNewUser, true);
        QCOMPARE(loaded.connectPopup, true);
        QCOMPARE(loaded.wasSynced, true);
        QCOMPARE(loaded.vibrateEnabled, false);
        QCOMPARE(loaded.migrationDoneV3, false);
        QCOMPARE(loaded.bVersion, 12);
        QCOMPARE(loaded.lastScanTime, 1700000000);
        QCOMPARE(loaded.isFriendFinderEnabled, false);
        QCOMPARE(loaded.bootTime, account.bootTime);
        QCOMPARE(loaded.pluginData[3], QStringLiteral("0003"));
        QCOMPARE(loaded.lastLogoutTime, 0);
        // Loading fills the members without marking the account as changed; otherwise each loaded
        // account would be written back by its next save.
        QVERIFY(!loaded.modified);

        // Columns the account never writes stay null.
        QVERIFY(single(QStringLiteral("SELECT devTest FROM Pelto_Account")).isNull());
        QVERIFY(single(QStringLiteral("SELECT sortMode FROM Pelto_Account")).isNull());
        QVERIFY(single(QStringLiteral("SELECT nextLoginTime FROM Pelto_Account")).isNull());
        // The object was given no such value: the insert wrote this 1 by itself.
        QCOMPARE(single(QStringLiteral("SELECT privacyMan FROM Pelto_Account")).toInt(), 1);

        loaded.afSpeed = 2;
        loaded.modified = true;
        QVERIFY(!loaded.save());
        // save() gives false for an update, so the new value is confirmed by loading the row
        // afresh.
        QCOMPARE(PeltoAccount(1).afSpeed, 2);
    }

    // The session's account: the GUI replaces its sealed settings while
    // requests copy them, a login or registration replaces the saved context
    // while others read it, and several threads change and save it at once.
    void accountSharedByThreads_data()
    {
        // The enum travels as an int, a type that QTest's data table knows without a metatype
        // declaration.
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("rounds");
        QTest::newRow("sealed value replaced while copied") << int(AccountChange::SealedSetting) << 100000;
        QTest::newRow("every text value replaced while copied") << int(AccountChange::EveryText) << 30000;
        // Far fewer rounds than above, since each one here is a save to the database and not just
        // a change in memory.
        QTest::newRow("numbers changed and saved on two threads") << int(AccountChange::NumbersSaved) << 1500;
    }

    void accountSharedByThreads()
    {
        QFETCH(int, change);
        QFETCH(int, rounds);
        const bool saving = change == int(AccountChange::NumbersSaved);
        const auto setters = accountTextSetters();
        PeltoAccount account;
        account.modified = true;
        // The row is inserted before the second thread starts. The saves of both threads are then
        // updates of row 1, which is also the row loaded at the end.
        QVERIFY(account.save());
        std::atomic<bool> done{false};
        std::thread changer([&] {
            for (int i = 1; i <= rounds; ++i) {
                if (saving) {
                    // The value is set before the flag. In the other order, a save on the other
                    // thread could clear the flag while still writing the old value, and the new
                    // one would not be due any more.
                    account.afSpeed = i;
                    account.modified = true;
                    account.save();
                } else if (change == int(AccountChange::EveryText)) {
                    // The members are replaced one after another, so two of them may stem from
                    // different rounds at any moment. The reader therefore checks each value only
                    // against itself.
                    for (const auto &set : setters)
                        set(account, QByteArray::number(i).repeated(4));
                } else {
                    account.defaultTTL = QByteArray::number(i).repeated(4);
                }
            }
            done = true;
        });
        qint64 reads = 0;
        // A broken value is kept here and reported after the join. A failing check inside the loop
        // would leave the function while the thread is still joinable, and destroying such a
        // std::thread ends the program.
        QByteArray torn;
        while (!done) {
            ++reads;
            if (saving) {
                // Each thread changes a member of its own, but a save writes the account as a
                // whole. Either thread may thus store the other's change and clear the flag that
                // both share.
                account.bootTime = reads;
                account.modified = true;
                account.save();
            } else if (change == int(AccountChange::EveryText)) {
                for (const QByteArray &seen : accountTexts(account)) {
                    if (!wholeValue(seen))
                        torn = seen;
                }
            } else {
                // The copy is the point of this case: it is taken while the other thread replaces
                // the value. What the member holds in the end is compared after the join.
                const QByteArray seen = account.defaultTTL;
                Q_UNUSED(seen);
            }
        }
        changer.join();
        // Without a single read the changer would have finished before this thread began, and the
        // run would have shown nothing about sharing.
        QVERIFY(reads > 0);
        QVERIFY2(torn.isEmpty(), torn.constData());
        if (saving) {
            // Each change was saved by its changer: none is lost.
            const PeltoAccount stored(1);
            QCOMPARE(int(stored.afSpeed), rounds);
            // `reads` is the last bootTime this thread set, as `rounds` is the changer's last
            // afSpeed. Both must be in the row, whichever thread saved last.
            QCOMPARE(qint64(stored.bootTime), reads);
        } else if (change == int(AccountChange::EveryText)) {
            for (const QByteArray &held : accountTexts(account))
                QCOMPARE(held, QByteArray::number(rounds).repeated(4));
        } else {
            QCOMPARE(QByteArray(account.defaultTTL), QByteArray::number(rounds).repeated(4));
        }
    }

    void accountExists_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("exists");
        QTest::newRow("empty") << QStringList() << false;
        // The one case that counts as an account: exactly one row, and its id is 1. A second row
        // gives false even when row 1 is there, and so does a single row with another id.
        QTest::newRow("row 1") << QStringList{ "1" } << true;
        QTest::newRow("two rows") << QStringList{ "1", "2" } << false;
        QTest::newRow("row 2 only") << QStringList{ "2" } << false;
        QTest::newRow("many rows") << QStringList{ "1", "2", "3", "4", "5", "6", "7", "8", "9" } << false;
    }

    void accountExists()
    {
        QFETCH(QStringList, rows);
        QFETCH(bool, exists);
        for (const QString &row : rows)
            QVERIFY(execQuery(QStringLiteral("INSERT INTO Pelto_Account (_id) VALUES (?)"), { row.toInt() }).isActive());
        QCOMPARE(PeltoAccount::exists(), exists);
    }

    void accountBooleans_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("0") << QVariant(0) << false;
        // Only a stored 1 loads as true. A plain conversion to bool would also accept 2 and -1.
        QTest::newRow("2") << QVariant(2) << false;
        QTest::newRow("-1") << QVariant(-1) << false;
        // A typed null is bound as NULL. It loads as false although the three members start as
        // true in a new account.
        QTest::newRow("null") << QVariant(QVariant::Int) << false;
    }

    void accountBooleans()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, loaded);
        QVERIFY(execQuery(QStringLiteral("INSERT INTO Pelto_Account (_id, afEnable, vibrateEnabled, isFriendFinderEnabled) VALUES (1, ?, ?, ?)"),
                          { stored, stored, stored }).isActive());
        const PeltoAccount account(1);
        QCOMPARE(account.afEnable, loaded);
        QCOMPARE(account.vibrateEnabled, loaded);
        QCOMPARE(account.isFriendFinderEnabled, loaded);
    }

    void accountKeepsWhatItDoesNotWrite()
    {
        // privacyMan is always written as 1; lastLogoutTime is never written.
        QVERIFY(execQuery(QStringLiteral("INSERT INTO Pelto_Account (_id, privacyMan, lastLogoutTime, afSpeed) VALUES (1, 5, '12345', 1)")).isActive());
        PeltoAccount account(1);
        QCOMPARE(account.lastLogoutTime, 12345);
        account.afSpeed = 4;
        account.lastLogoutTime = 99;
        account.modified = true;
        QVERIFY(!account.save());
        QCOMPARE(single(QStringLiteral("SELECT privacyMan FROM Pelto_Account")).toInt(), 1);
        // The object's 99 did not reach the column. The changed afSpeed below shows that the
        // update itself took place, so the old text was not kept by a save that wrote nothing.
        QCOMPARE(single(QStringLiteral("SELECT lastLogoutTime FROM Pelto_Account")).toString(), QStringLiteral("12345"));
        QCOMPARE(single(QStringLiteral("SELECT afSpeed FROM Pelto_Account")).toInt(), 4);
    }

    void deletedRowsDoNotLinger()
    {
        // secure_delete overwrites a removed row's bytes. Checked on a file
        // without encryption, whose pages can be read as they are; a row
        // removed with secure_delete switched off shows the check can see it.
        closeDatabase();
        QFile::remove(databaseFilePath());
        // Encryption is off just for this open and is switched on again before the result is
        // checked, so that a failure here cannot leave the later tests with plain files. The
        // encrypted file made by init was closed and removed first.
        databaseEncrypted = false;
        bool locked = true;
        const bool opened = openDatabase(keyHex, locked);
        databaseEncrypted = true;
        QVERIFY(opened);
        // The store's connection must already have the setting on; the first removal below relies
        // on it.
        QCOMPARE(single(QStringLiteral("PRAGMA secure_delete")).toInt(), 1);

        ErrorRow gone;
        gone.userRef = QStringLiteral("REMOVED-WITH-SECURE-DELETE");
        QVERIFY(gone.save());
        ErrorRow control;
        control.userRef = QStringLiteral("REMOVED-WITHOUT-SECURE-DELETE");
        // Both rows are stored before either is removed. Saved after the first removal, this one
        // could take the freed space and overwrite the text, and the check would pass without
        // secure_delete having done anything.
        QVERIFY(control.save());
        QVERIFY(gone.remove());
        runStatement(QStringLiteral("PRAGMA secure_delete = OFF"));
        QVERIFY(control.remove());
        // After the close the removals have reached the main file, which is then read as plain
        // bytes.
        closeDatabase();

        QFile file(databaseFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The readable header proves that the file is not encrypted. In an encrypted one neither
        // text could be found, and the last check would pass for the wrong reason.
        QVERIFY(bytes.startsWith("SQLite format 3"));
        QVERIFY(bytes.contains("REMOVED-WITHOUT-SECURE-DELETE"));
        // The text sought here is not part of the other one, which goes on with "OUT" after
        // "WITH", so the leftover of the control row cannot be mistaken for it.
        QVERIFY(!bytes.contains("REMOVED-WITH-SECURE-DELETE"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI; the queued signal in signalsCrossThreads
// needs its event handling.
QTEST_GUILESS_MAIN(TestStoredObjects)
#include "tst_storedobjects.moc"
