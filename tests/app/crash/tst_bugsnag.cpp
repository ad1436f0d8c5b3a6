// The crash report's payload in the service's JSON notify format, and what the
// notifier refuses to send.

#include "app/Bugsnag.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// Builds crash reports with Ostrel::Bugsnag and compares them with fixed expectations: which keys
// appear, how frame texts are split and which optional objects are left out. Most tests pass the
// result of makePayload to payloadJson and inspect the JSON, while frames reads the payload
// structures directly. Only refusesToSend calls notify, with settings that it must turn down. Each
// test function builds its own notifier, so no setting carries over from one to the next.
const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
// The .invalid domain is reserved and never resolves, so a report sent by mistake would reach no
// server.
const QUrl endpoint(QStringLiteral("https://notify.example.invalid/"));

// Sorted so that a whole key set can be compared at once; expected lists must therefore be in
// alphabetical order. A surplus key fails the comparison just as a missing one does.
QStringList keysOf(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

}  // namespace

class TestBugsnag : public QObject
{
    Q_OBJECT

private slots:
    void filterReport();
    // QtTest does not run a _data slot as a test; it calls it to fill the rows for the slot of the
    // same name.
    void frames_data();
    void frames();
    void optionalObjects_data();
    void optionalObjects();
    void metaData();
    void refusesToSend_data();
    void refusesToSend();
};

// What the crash filter sends: the key, the notifier, one event with one
// "crash" exception and the placeholder frame; no user, app or device.
void TestBugsnag::filterReport()
{
    Ostrel::Bugsnag notifier(key, endpoint, QStringLiteral("https://pelto.example"));
    // With the stage empty and no version set, the event must have no app object, which the key
    // list below confirms.
    notifier.setReleaseStage(QString());
    const QString line = QStringLiteral("Unhandled Exception:  ExpCode: 0x0000000B  ExpFlags: 00000001  ExpAddress: 0x0000000000000010");
    const QJsonObject json = Ostrel::Bugsnag::payloadJson(
        notifier.makePayload(QStringLiteral("crash"), line, QStringLiteral("application"), {}));

    QCOMPARE(keysOf(json), (QStringList{"apiKey", "events", "notifier"}));
    QCOMPARE(json.value("apiKey").toString(), key);
    const QJsonObject info = json.value("notifier").toObject();
    QCOMPARE(info.value("name").toString(), QStringLiteral("Pelto Messenger"));
    // Must be changed together with the version the notifier reports.
    QCOMPARE(info.value("version").toString(), QStringLiteral("2.6.0.002"));
    QCOMPARE(info.value("url").toString(), QStringLiteral("https://pelto.example"));

    const QJsonArray events = json.value("events").toArray();
    QCOMPARE(events.size(), 1);
    const QJsonObject event = events.at(0).toObject();
    QCOMPARE(keysOf(event), (QStringList{"context", "exceptions", "payloadVersion", "severity"}));
    // The version has to be a JSON string: toString() on a number would give an empty string and
    // fail.
    QCOMPARE(event.value("payloadVersion").toString(), QStringLiteral("2"));
    QCOMPARE(event.value("context").toString(), QStringLiteral("application"));
    QCOMPARE(event.value("severity").toString(), QStringLiteral("error"));

    const QJsonArray exceptions = event.value("exceptions").toArray();
    QCOMPARE(exceptions.size(), 1);
    const QJsonObject exception = exceptions.at(0).toObject();
    QCOMPARE(exception.value("errorClass").toString(), QStringLiteral("crash"));
    QCOMPARE(exception.value("message").toString(), line);
    const QJsonArray stack = exception.value("stacktrace").toArray();
    // No frame texts were passed, yet the stack must hold one placeholder frame.
    QCOMPARE(stack.size(), 1);
    const QJsonObject frame = stack.at(0).toObject();
    QCOMPARE(keysOf(frame), (QStringList{"columnNumber", "file", "inProject", "lineNumber", "method"}));
    QCOMPARE(frame.value("file").toString(), QStringLiteral("foo"));
    QCOMPARE(frame.value("method").toString(), QStringLiteral("bar"));
    QCOMPARE(frame.value("lineNumber").toInt(), 777);
    // toInt() also gives 0 for a missing key; the key list above proves that this one is present.
    QCOMPARE(frame.value("columnNumber").toInt(), 0);
    // The default of true makes a missing or non-boolean value fail.
    QCOMPARE(frame.value("inProject").toBool(true), false);
}

void TestBugsnag::frames_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("expected");   // "file|method|line" per frame
    QTest::newRow("full") << QStringList{"a.cpp;main;12"} << QStringList{"a.cpp|main|12"};
    // Values carry over from one text to the next: "b.cpp" replaces only the file, so main and 12
    // remain.
    QTest::newRow("file only keeps the frame before")
        << QStringList{"a.cpp;main;12", "b.cpp"} << QStringList{"a.cpp|main|12", "b.cpp|main|12"};
    QTest::newRow("line not a number") << QStringList{"c.cpp;f;xx"} << QStringList{"c.cpp|f|0"};
    // An empty part, unlike an absent one, does overwrite: after ";;5" the text "d.cpp;;" sets the
    // line to 0 and does not keep 5.
    QTest::newRow("empty parts kept") << QStringList{";;5", "d.cpp;;"} << QStringList{"||5", "d.cpp||0"};
    // The fourth part is not taken as a column; the test expects columnNumber to be 0 in every
    // row.
    QTest::newRow("extra parts ignored") << QStringList{"e.cpp;g;3;9;z"} << QStringList{"e.cpp|g|3"};
}

void TestBugsnag::frames()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, expected);
    Ostrel::Bugsnag notifier(key, endpoint, QString());
    const Ostrel::Payload payload = notifier.makePayload("crash", "m", "c", texts);
    QStringList seen;
    for (const Ostrel::StackFrame &frame : payload.events.at(0).exceptions.at(0).stacktrace) {
        seen << QStringLiteral("%1|%2|%3").arg(frame.file, frame.method).arg(frame.lineNumber);
        QCOMPARE(frame.columnNumber, 0);
        QCOMPARE(frame.inProject, false);
    }
    // Comparing whole lists also checks the number and order of the frames.
    QCOMPARE(seen, expected);
}

void TestBugsnag::optionalObjects_data()
{
    QTest::addColumn<QStringList>("user");        // id, name, email
    QTest::addColumn<QStringList>("appFields");   // version, release stage
    QTest::addColumn<QStringList>("deviceFields");   // os version, host name
    QTest::addColumn<QStringList>("objects");
    // The user object depends on the id or the e-mail; a name is carried along but does not bring
    // it about.
    QTest::newRow("name alone is no user")
        << QStringList{"", "Name", ""} << QStringList{"", ""} << QStringList{"", ""} << QStringList{};
    QTest::newRow("id gives the whole user")
        << QStringList{"id1", "", ""} << QStringList{"", ""} << QStringList{"", ""} << QStringList{"user"};
    QTest::newRow("e-mail gives the whole user")
        << QStringList{"", "", "a@b.c"} << QStringList{"", ""} << QStringList{"", ""} << QStringList{"user"};
    QTest::newRow("release stage alone gives app")
        << QStringList{"", "", ""} << QStringList{"", "production"} << QStringList{"", ""} << QStringList{"app"};
    QTest::newRow("host alone gives device")
        << QStringList{"", "", ""} << QStringList{"", ""} << QStringList{"", "box"} << QStringList{"device"};
}

void TestBugsnag::optionalObjects()
{
    QFETCH(QStringList, user);
    QFETCH(QStringList, appFields);
    QFETCH(QStringList, deviceFields);
    QFETCH(QStringList, objects);
    Ostrel::Bugsnag notifier(key, endpoint, QString());
    notifier.setUser(user.at(0), user.at(1), user.at(2));
    notifier.setAppVersion(appFields.at(0));
    notifier.setReleaseStage(appFields.at(1));
    notifier.setOsVersion(deviceFields.at(0));
    notifier.setHostName(deviceFields.at(1));
    const QJsonObject event = Ostrel::Bugsnag::payloadJson(notifier.makePayload("crash", "m", "c", {}))
                                  .value("events").toArray().at(0).toObject();
    // Every row checks all three objects, so one that appears without being expected fails too.
    for (const char *name : {"user", "app", "device"})
        QCOMPARE(event.contains(QLatin1String(name)), objects.contains(QLatin1String(name)));
    // An object that is present has its full set of keys, even for fields left empty: the "id1"
    // row still has email and name.
    if (objects.contains("user"))
        QCOMPARE(keysOf(event.value("user").toObject()), (QStringList{"email", "id", "name"}));
    if (objects.contains("app"))
        QCOMPARE(keysOf(event.value("app").toObject()), (QStringList{"releaseStage", "version"}));
    if (objects.contains("device"))
        QCOMPARE(keysOf(event.value("device").toObject()), (QStringList{"hostname", "osVersion"}));
}

void TestBugsnag::metaData()
{
    Ostrel::Bugsnag notifier(key, endpoint, QString());
    Ostrel::Bugsnag::MetaData tabs;
    // Indexing without assigning adds a tab with no entries, which must not show up in the JSON.
    tabs[QStringLiteral("empty")];
    tabs[QStringLiteral("build")][QStringLiteral("compiler")] = QStringLiteral("gcc");
    const QJsonObject event = Ostrel::Bugsnag::payloadJson(notifier.makePayload("crash", "m", "c", {}, &tabs))
                                  .value("events").toArray().at(0).toObject();
    const QJsonObject meta = event.value("metaData").toObject();
    QCOMPARE(meta.keys(), QStringList{"build"});
    QCOMPARE(meta.value("build").toObject().value("compiler").toString(), QStringLiteral("gcc"));

    // If no tab has entries, the metaData key itself is absent, not an empty object.
    Ostrel::Bugsnag::MetaData none;
    none[QStringLiteral("empty")];
    QVERIFY(!Ostrel::Bugsnag::payloadJson(notifier.makePayload("crash", "m", "c", {}, &none))
                 .value("events").toArray().at(0).toObject().contains("metaData"));
}

void TestBugsnag::refusesToSend_data()
{
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QString>("url");
    // Each row spoils one setting and keeps the other usable, so a refusal can be traced to that
    // setting.
    QTest::newRow("no key") << QString() << endpoint.toString();
    QTest::newRow("no endpoint") << key << QString();
    // Differs from the endpoint above only in the scheme.
    QTest::newRow("plain http") << key << QStringLiteral("http://notify.example.invalid/");
    // Three slashes give a URL with a scheme and a path but an empty host.
    QTest::newRow("no host") << key << QStringLiteral("https:///notify");
}

void TestBugsnag::refusesToSend()
{
    QFETCH(QString, apiKey);
    QFETCH(QString, url);
    Ostrel::Bugsnag notifier(apiKey, QUrl(url), QString());
    // The spy must exist before notify is called, or a signal emitted during the call would be
    // missed.
    QSignalSpy sent(&notifier, &Ostrel::Bugsnag::reportSent);
    QVERIFY(!notifier.notify("crash", "m", "application", {}));
    // Gives a queued signal the chance to arrive before the spy is checked.
    QCoreApplication::processEvents();
    QVERIFY(sent.isEmpty());
}

// Creates a QCoreApplication, so the test needs no display but still has an event loop to process.
QTEST_GUILESS_MAIN(TestBugsnag)
#include "tst_bugsnag.moc"
