// The Yahoo and Outlook contacts replies read into records: naming, e-mail
// order, phones, and the replies that end an import as a failure.

#include "contacts/PeltoImportedContacts.h"
#include "contacts/PeltoOutlookService.h"
#include "contacts/PeltoYahooService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Builds one member of a contact's "fields" array. The value is a QJsonValue so that an email can
// be a plain string and a name can be an object with givenName and familyName.
QJsonObject yahooField(const QString &type, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("value"), value}};
}

// Each inner array becomes one contact, wrapped as contacts.contact[i].fields, and keeps its
// order. The "naming" row depends on that, since it puts the email before the name in one contact
// and after it in the next.
QByteArray yahooReply(const QList<QJsonArray> &entries)
{
    QJsonArray list;
    for (const QJsonArray &fields : entries)
        list.append(QJsonObject{{QStringLiteral("fields"), fields}});
    return QJsonDocument(QJsonObject{{QStringLiteral("contacts"), QJsonObject{{QStringLiteral("contact"), list}}}})
        .toJson(QJsonDocument::Compact);
}

// Keeps list order, so one comparison checks the number of records, their order and their names
// together.
QStringList names(const QList<Contact *> &list)
{
    QStringList all;
    for (const Contact *contact : list)
        all.append(contact->name);
    return all;
}

PeltoImportProvider provider()
{
    return PeltoImportProvider::yahooForBases(QStringLiteral("https://login.example"),
                                              QStringLiteral("https://api.example"));
}

} // namespace

class TestProviderContacts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void yahooContacts_data();
    void yahooContacts();
    void outlookContacts_data();
    void outlookContacts();
};

void TestProviderContacts::cleanup()
{
    // The parsers put their records into lists that outlive the service object. Qt Test runs this
    // after each data row, so a row cannot count the records of the row before.
    clearYahooContactResults();
    clearOutlookContactResults();
}

void TestProviderContacts::yahooContacts_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QStringList>>("emails");
    QTest::addColumn<QList<int>>("phones");
    const QJsonObject ann{{QStringLiteral("givenName"), QStringLiteral("Ann")},
                          {QStringLiteral("familyName"), QStringLiteral("Lee")}};
    const QJsonObject given{{QStringLiteral("givenName"), QStringLiteral("Bo")}};
    QTest::newRow("naming")
        << yahooReply({QJsonArray{yahooField("email", "ann@x.example"), yahooField("name", ann)},
                       QJsonArray{yahooField("name", ann), yahooField("email", "ann@x.example")},
                       QJsonArray{yahooField("email", "first@x.example"), yahooField("email", "second@x.example")},
                       QJsonArray{yahooField("name", given), yahooField("nickname", "b")},
                       QJsonArray{yahooField("phone", "+1 650-253-0000"), yahooField("phone", "not a number"),
                                  QJsonObject{{QStringLiteral("type"), QStringLiteral("email")}}}})
        << true << "success"
        << QStringList{"Ann Lee", "Ann Lee", "first@x.example", "Bo ", "Yahoo Contact"}
        << QList<QStringList>{{"ann@x.example"}, {"ann@x.example"}, {"first@x.example", "second@x.example"}, {}, {}}
        << QList<int>{0, 0, 0, 0, 1};
    // Success depends on the list having elements, not on records made: one element gives
    // "success" although no contact comes out of it.
    QTest::newRow("an element without fields counts")
        << QByteArray(R"({"contacts":{"contact":[{"id":1}]}})") << true << "success" << QStringList()
        << QList<QStringList>() << QList<int>();
    QTest::newRow("empty list") << QByteArray(R"({"contacts":{"contact":[]}})") << false
                                << "No Yahoo contacts were found." << QStringList() << QList<QStringList>()
                                << QList<int>();
    QTest::newRow("no contacts") << QByteArray(R"({"other":1})") << false << "No Yahoo contacts were found."
                                 << QStringList() << QList<QStringList>() << QList<int>();
    // A body that is not JSON, or is empty, gets a different error text from a readable reply that
    // holds no contacts.
    QTest::newRow("not json") << QByteArray("<html>") << false << "The Yahoo contacts reply could not be read."
                              << QStringList() << QList<QStringList>() << QList<int>();
    QTest::newRow("empty") << QByteArray() << false << "The Yahoo contacts reply could not be read."
                           << QStringList() << QList<QStringList>() << QList<int>();
}

void TestProviderContacts::yahooContacts()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(QStringList, names);
    QFETCH(QList<QStringList>, emails);
    QFETCH(QList<int>, phones);
    // No sign-in takes place: the reply is handed straight to parseContacts, so null settings are
    // enough here.
    PeltoYahooService service(nullptr, nullptr, true, provider());
    // The spy must be attached before the parse, because the signal is expected during the call
    // itself and is counted right after it without running an event loop.
    QSignalSpy ended(&service, &PeltoService::serviceExecuted);
    service.parseContacts(body);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(service.success, ok);
    QCOMPARE(service.errorText, error);
    // The leading :: is needed because the fetched column called names hides the function. This
    // check also guards the loop: a different number of records fails here and returns before
    // at(i) could run past the expected lists.
    QCOMPARE(::names(yahooContactResults), names);
    for (int i = 0; i < yahooContactResults.size(); ++i) {
        QCOMPARE(yahooContactResults.at(i)->source, qint32(Contact::Yahoo));
        QCOMPARE(yahooContactResults.at(i)->emails, emails.at(i));
        QCOMPARE(yahooContactResults.at(i)->phones.size(), phones.at(i));
    }
}

void TestProviderContacts::outlookContacts_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QStringList>>("emails");
    QTest::addColumn<QList<int>>("phones");
    // The members are read in sorted order: account (null), business, other (null), personal,
    // preferred, which gives b@, p@, p@. A numeric name reads as empty, and a numeric address
    // still adds one empty string. The last element is not an object and yet yields an empty
    // record, so four elements give four contacts.
    QTest::newRow("order by member name, nulls skipped, duplicates kept")
        << QByteArray(R"({"data":[{"name":"Ann","emails":{"preferred":"p@x.example","account":null,)"
                      R"("business":"b@x.example","personal":"p@x.example","other":null},)"
                      R"("phones":{"mobile":"+1 650-253-0000","home":"not a number","business":null}},)"
                      R"({"id":"no name"},{"name":7,"emails":{"personal":3}},"not an object"]})")
        << true << QStringList{"Ann", "", "", ""}
        << QList<QStringList>{{"b@x.example", "p@x.example", "p@x.example"}, {}, {""}, {}}
        << QList<int>{1, 0, 0, 0};
    QTest::newRow("empty data") << QByteArray(R"({"data":[]})") << false << QStringList() << QList<QStringList>()
                                << QList<int>();
    QTest::newRow("not json") << QByteArray("<html>") << false << QStringList() << QList<QStringList>()
                              << QList<int>();
}

void TestProviderContacts::outlookContacts()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QStringList, names);
    QFETCH(QList<QStringList>, emails);
    QFETCH(QList<int>, phones);
    PeltoOutlookService service(nullptr, nullptr, true, provider());
    QSignalSpy ended(&service, &PeltoService::serviceExecuted);
    service.parseContacts(body);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(service.success, ok);
    // There is no error column, since both failing rows, the empty list and the unreadable body,
    // end with the same text.
    QCOMPARE(service.errorText, ok ? QStringLiteral("success") : QStringLiteral("No Outlook contacts were found."));
    QCOMPARE(::names(outlookContactResults), names);
    for (int i = 0; i < outlookContactResults.size(); ++i) {
        QCOMPARE(outlookContactResults.at(i)->emails, emails.at(i));
        QCOMPARE(outlookContactResults.at(i)->phones.size(), phones.at(i));
    }
}

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestProviderContacts)
#include "tst_providercontacts.moc"
