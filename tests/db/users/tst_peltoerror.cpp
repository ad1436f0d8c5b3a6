// Error rows: written once, encrypted with the session of the account that
// wrote them, read back by id, removed by message.

#include <QSqlQuery>
#include <QTest>

#include "db/PeltoDBObject.h"
#include "db/PeltoError.h"
#include "db/PeltoUser.h"
#include "app/PeltoUtil.h"
#include "testlib/UsersTestEnvironment.h"

// A stand-in for the stored message: errors only need its row id.
namespace PeltoCore {
// It sits in namespace PeltoCore so that a pointer to it has the very type PeltoError takes and
// keeps in its message field. No message is stored by these tests; the number given to the
// constructor is all that reaches the error rows as msgRef.
class PeltoMessage : public PeltoDBObject
{
public:
    explicit PeltoMessage(int rowId) { id = rowId; }
    void emptyOperation() override {}
};
} // namespace PeltoCore

using PeltoCore::PeltoError;
using PeltoCore::PeltoMessage;
using PeltoCore::PeltoUser;
using namespace UsersTest;

// All tests write to one database under the session of writer01, and each uses message numbers of
// its own (41 and 42, 51 to 53, 61) so that the counts by msgRef do not mix. Qt Test runs the
// slots in the order of their declaration. unreadableUnderAnotherAccount has to stay last, because
// it closes the writer's session and leaves none open for a test after it.
class TestPeltoError : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void noRowNoMessage();
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void removeOneAndByMessage();
    void unreadableUnderAnotherAccount();

private:
    static QVariant errorColumn(int id, const QString &column);
    // Kept beyond initTestCase because the last test opens a second session on the same database
    // and needs the same key.
    QString databaseKey;
};

void TestPeltoError::initTestCase()
{
    setUpDataDirectory(QStringLiteral("errors"));
    databaseKey = openFreshDatabase();
    QVERIFY(!databaseKey.isEmpty());
    QCOMPARE(openCoreSession(QStringLiteral("writer01"), QStringLiteral("first password"), databaseKey), 1);
}

// After the last test the session is already closed, so closeCoreSession also gets called with
// none open.
void TestPeltoError::cleanupTestCase()
{
    closeDatabase();
    closeCoreSession();
}

// Gives a null QVariant both for a missing row and for a NULL column. The callers check the code
// column of the same row first, which shows that the row is there.
QVariant TestPeltoError::errorColumn(int id, const QString &column)
{
    QSqlQuery query = execQuery(QStringLiteral("SELECT %1 FROM Pelto_Error WHERE _id = ?").arg(column), {id});
    QVariant value;
    if (query.next())
        value = query.value(0);
    query.finish();
    return value;
}

// An id of -1 means that there is no row. A load that finds nothing also resets the id to -1 and
// does not attach the message it was given.
void TestPeltoError::noRowNoMessage()
{
    PeltoMessage message(7);
    PeltoError none(-1, &message);
    QCOMPARE(none.id, -1);
    QCOMPARE(none.message, nullptr);

    // An id far above those the tests create, so the read finds no row.
    PeltoError missing(999999, &message);
    QCOMPARE(missing.id, -1);
    QCOMPARE(missing.message, nullptr);
    QCOMPARE(missing.user, nullptr);
}

// A row number of -1 stands for an error without a message: the test then passes a null message
// and expects a NULL msgRef.
void TestPeltoError::writtenAndReadBack_data()
{
    QTest::addColumn<int>("messageRow");
    QTest::addColumn<bool>("withUser");
    QTest::newRow("send failure of a message") << 41 << false;
    QTest::newRow("integrity failure with a user") << 42 << true;
    QTest::newRow("no message") << -1 << false;
}

void TestPeltoError::writtenAndReadBack()
{
    QFETCH(int, messageRow);
    QFETCH(bool, withUser);
    // The row number in the text gives each data row a text of its own, so a mix-up between rows
    // would show.
    const QString text = QStringLiteral("Automatic message integrity check failed (%1)").arg(messageRow);
    PeltoMessage message(messageRow);
    PeltoUser *user = nullptr;
    if (withUser) {
        int status = 0;
        user = PeltoUser::createWithUserName(QStringLiteral("sender4242"), &status);
        QVERIFY(user);
    }

    PeltoError error;
    if (messageRow > 0)
        error.setAndSave(-26, text, &message, user);
    else
        error.setAndSave(-26, text, nullptr, user);
    QVERIFY(error.id > 0);
    QCOMPARE(error.text(), text);

    // The row holds the code, the references and only the sealed text.
    QCOMPARE(errorColumn(error.id, QStringLiteral("code")).toInt(), -26);
    // Kept to compare with the column again after the refused second save.
    const QByteArray sealed = errorColumn(error.id, QStringLiteral("stringSec")).toByteArray();
    QVERIFY(!sealed.isEmpty());
    QVERIFY(!sealed.contains(text.toUtf8()));
    if (messageRow > 0)
        QCOMPARE(errorColumn(error.id, QStringLiteral("msgRef")).toInt(), messageRow);
    else
        QVERIFY(errorColumn(error.id, QStringLiteral("msgRef")).isNull());
    if (withUser)
        QCOMPARE(errorColumn(error.id, QStringLiteral("userRef")).toString(), user->userIDHash);
    else
        QVERIFY(errorColumn(error.id, QStringLiteral("userRef")).isNull());

    // Written once: later changes of a stored error are not saved.
    error.setText(QStringLiteral("changed"));
    // The object already has a row id, so save returns false and the sealed text stays byte for
    // byte the same. The reload below still gives the first text.
    QVERIFY(!error.save());
    QCOMPARE(errorColumn(error.id, QStringLiteral("stringSec")).toByteArray(), sealed);

    PeltoError loaded(error.id, &message);
    QCOMPARE(loaded.id, error.id);
    QCOMPARE(loaded.code, -26);
    // A NULL reference is read back as -1, not as 0.
    QCOMPARE(loaded.msgRef, messageRow > 0 ? messageRow : -1);
    // The message is the one handed to the constructor, even for the row that stores no msgRef.
    QCOMPARE(loaded.message, &message);
    // The stored hash leads back to the same user object, not to a copy; without a userRef both
    // sides are null.
    QCOMPARE(loaded.user, user);
    QCOMPARE(loaded.text(), text);
}

// Errors a and d belong to message 51, b and c to 52. Removing by 52 leaves 0 and 2 rows, removing
// d leaves 1 for message 51, and the direct error at the end brings it back to 2.
void TestPeltoError::removeOneAndByMessage()
{
    PeltoMessage kept(51), dropped(52);
    PeltoError a, b, c, d;
    a.setAndSave(1, QStringLiteral("a"), &kept, nullptr);
    b.setAndSave(2, QStringLiteral("b"), &dropped, nullptr);
    c.setAndSave(3, QStringLiteral("c"), &dropped, nullptr);
    d.setAndSave(4, QStringLiteral("d"), &kept, nullptr);
    const QString count = QStringLiteral("SELECT _id FROM Pelto_Error WHERE msgRef = ?");

    PeltoError::removeByMsgRef(52);
    QCOMPARE(rowCount(count, {52}), 0);
    QCOMPARE(rowCount(count, {51}), 2);
    PeltoError::removeByMsgRef(53); // a message without errors
    QCOMPARE(rowCount(count, {51}), 2);

    d.remove();
    // The row is gone but the object is not; the flag marks it as removed.
    QVERIFY(d.deleted);
    QCOMPARE(rowCount(count, {51}), 1);
    // Reads a from its row through a new object, to show that removing d left the other error of
    // the message intact.
    QCOMPARE(PeltoError(a.id, nullptr).text(), QStringLiteral("a"));

    // A further constructor writes an error for a message row at once.
    PeltoError direct(9, QStringLiteral("direct"), 51);
    QVERIFY(direct.id > 0);
    QCOMPARE(rowCount(count, {51}), 2);
}

void TestPeltoError::unreadableUnderAnotherAccount()
{
    PeltoMessage message(61);
    PeltoError written;
    // Sealed with the session of writer01, which the rest of the test takes away.
    written.setAndSave(5, QStringLiteral("only for writer01"), &message, nullptr);
    QVERIFY(written.id > 0);

    // Another account logs in on the same database file.
    closeCoreSession();
    QCOMPARE(openCoreSession(QStringLiteral("reader02"), QStringLiteral("second password"), databaseKey), 1);
    PeltoError read(written.id, nullptr);
    // The row itself is still found, since the database key is unchanged; only the text depends on
    // the account.
    QCOMPARE(read.id, written.id);
    QCOMPARE(read.text(), QStringLiteral("An unknown error has occured"));
    // Asked twice on purpose: a failed decoding must give the same replacement text at the second
    // call.
    QCOMPARE(read.text(), QStringLiteral("An unknown error has occured"));

    // Without any session it does not decode either.
    closeCoreSession();
    // A new object, so no text kept by the earlier one can answer for it.
    PeltoError orphan(written.id, nullptr);
    QCOMPARE(orphan.text(), QStringLiteral("An unknown error has occured"));
}

QTEST_MAIN(TestPeltoError)
#include "tst_peltoerror.moc"
