// Text tables, resource strings, configuration, JSON/BSON and the data
// directory helpers, in-process.

#include "app/PeltoBson.h"
#include "app/PeltoConfig.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoGuiGlobals.h"
#include "script/PeltoScriptGlobals.h"
#include "services/MessageSendQueue.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoResourceStrings.h"
#include "script/PeltoScriptVariable.h"
#include "script/PeltoScriptVariables.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceManager.h"
#include "app/PeltoStartup.h"
#include "app/PeltoStatus.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Written into this test's private config home by the build (see CMakeLists.txt).
static const char *const supportAddress = "help@pelto.test";
// The deployment file in the test's config home must carry these same two addresses: the
// suspended-account and internal-error texts below are expected to end with them, and
// configDefaultPath compares them with what the configuration returns.
static const char *const coreAddress = "core@pelto.test";

// QtTest runs the private slots in the order they are declared, and a slot named x_data supplies
// the rows for slot x. Process-wide state such as dataDirectory and installed translators carries
// over from one slot to the next, so a slot that changes it for its own purposes has to put it
// back.
class TestStartupTables : public QObject
{
    Q_OBJECT

private:
    // One directory shared by the whole run and deleted with the test object. Files in it stay
    // between rows, so each writer picks a name of its own.
    QTemporaryDir scratch;

    // Returns the full path, or a null string when the file cannot be opened, which callers check
    // with isEmpty(). The QFile is closed on return, so the content is on disk before a parser
    // opens the path.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = scratch.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(content);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        // Resources linked in from a static library are not registered by themselves. Without this
        // call, paths such as ":/qss/peltoStyle" could be missing when the later slots look for
        // them.
        Q_INIT_RESOURCE(pelto);
    }

    // The rows sit on both edges of the known codes: 1 has a text and 2 has none, -31 has one and
    // -32 has none. A code without a text yields "Unknown error" followed by its number.
    void statusText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << 1 << "Success!";
        QTest::newRow("internal error carries contact address")
            << 0
            << QString("Internal error inside the libPeltoCore library. Please let me know. ") + coreAddress;
        QTest::newRow("wrong password") << -7 << "Login Error - Incorrect Password";
        QTest::newRow("corrupted session carries contact address")
            << -8
            << QString("The session has been corrupted by a previous command. Please let me know. ") + coreAddress;
        QTest::newRow("last known") << -31 << "A ECC Key downloaded had a bad signature";
        QTest::newRow("double space kept")
            << -5
            << "A session was attempted to be created while another session is already in progress.  Like registration, a PeltoSession must be a singleton. A logout must happen on the previous session before starting a new one.";
        QTest::newRow("unknown positive") << 2 << "Unknown error 2";
        QTest::newRow("unknown below range") << -32 << "Unknown error -32";
        // The largest int: a lookup that did arithmetic on the code before checking its range
        // could overflow here.
        QTest::newRow("unknown large") << 2147483647 << "Unknown error 2147483647";
    }
    void statusText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(PeltoStatus(code).statusText(), text);
    }

    // These codes are a different set from those of statusText: 2 is an unknown error there, while
    // here it is the text about an invalid peltoID. The detail replaces the %1 marker where the
    // text has one.
    void apiCodeText_data()
    {
        const QString unknown = "An unknown error has occurred while %1. \nIf you continue to see this message please contact Pelto support.";
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        // QString(unknown) makes a copy because replace() edits in place and the template is
        // const; the next row still needs it with its marker.
        QTest::newRow("unknown code, detail fills marker")
            << 99 << "sending your message" << QString(unknown).replace("%1", "sending your message");
        // An empty detail means no substitution at all, so the text keeps a visible %1 rather than
        // getting a gap.
        QTest::newRow("unknown code, empty detail keeps marker") << 99 << "" << unknown;
        QTest::newRow("no marker, detail ignored") << 16 << "anything" << "Empty user list.";
        QTest::newRow("marker kept without detail") << 2 << "" << "%1 is not a valid peltoID.";
        QTest::newRow("marker filled") << 2 << "bob" << "bob is not a valid peltoID.";
        QTest::newRow("ok") << 0 << "" << "Pelto status OK.";
        QTest::newRow("negative known") << -2 << "x" << "Pelto status unknown.";
        QTest::newRow("suspended id carries support address")
            << 3 << ""
            << QString("Your Pelto ID has been suspended. If you feel this is in error please contact us by email at ") + supportAddress;
        QTest::newRow("suspended account carries support address")
            << 4 << ""
            << QString("Your account is currently suspended. \nIf you feel this is in error, please contact ") + supportAddress;
        // Detail and configured address meet in one text: "alice" goes where the marker is and the
        // address still ends the sentence, so filling one must not disturb the other.
        QTest::newRow("key verification fills marker, keeps address")
            << -33 << "alice"
            << QString("Automatic verification of alice key has failed. If this error persists, please contact ") + supportAddress;
        QTest::newRow("quotes and spacing")
            << 15 << "T1"
            << "You have previously logged in to Pelto using an Android device \nwith the tag T1. \nTap \"Continue\" to suspend your old app and continue or tap \"Cancel\"  \nto go back and change the tag you have selected.";
        QTest::newRow("privacy list out of date")
            << 21 << ""
            << "Pelto has detected that your privacy list is out of date \nand is currently being updated. Please retry when the update has completed.";
        // The detail "%2" lands in the result literally. Substituting in several passes would take
        // it for a marker of the template and change it again.
        QTest::newRow("detail with its own marker is not expanded again")
            << 24 << "%2" << "%2 is currently not an active user.";
    }
    void apiCodeText()
    {
        QFETCH(int, code);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        QCOMPARE(PeltoStatus(code).apiCodeText(detail), text);
    }

    void apiCodeTextFromManyThreads()
    {
        // The table is built once, whoever asks first.
        QVector<QString> results(8);
        // results has its final size before the first thread starts and each thread writes its own
        // element, so no lock is needed. Resizing or copying the vector while they run would break
        // that, as a QVector detaches on a non-const access when shared.
        QVector<QThread *> threads;
        for (int i = 0; i < results.size(); ++i) {
            threads << QThread::create([&results, i]() { results[i] = PeltoStatus(13).apiCodeText(QString()); });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            // The limit turns a deadlock in the table's construction into a failed test. Waiting
            // also has to come before the delete, since destroying a running QThread aborts the
            // program, and before the results are read below.
            QVERIFY(t->wait(10000));
            delete t;
        }
        for (const QString &r : results)
            QCOMPARE(r, QString("Either the username or password you entered was invalid."));
    }

    void resourceStrings_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("plain")
            << QByteArray("<resources><string name=\"a\">A</string><string name=\"b\">B</string></resources>")
            << QVariantMap{{"a", "A"}, {"b", "B"}};
        // A string element without a name attribute is kept under the empty key, not dropped.
        QTest::newRow("missing name is the empty name")
            << QByteArray("<resources><string>nameless</string></resources>")
            << QVariantMap{{"", "nameless"}};
        QTest::newRow("later duplicate wins")
            << QByteArray("<resources><string name=\"a\">first</string><string name=\"a\">second</string></resources>")
            << QVariantMap{{"a", "second"}};
        // Both %s turn into the same %1, so a single argument fills both places. "%1$s" stays
        // because its "s" follows "$" and not "%", and "%S" stays because the match is
        // case-sensitive.
        QTest::newRow("every %s becomes %1, other markers stay")
            << QByteArray("<resources><string name=\"m\">%s and %s, %d, %1$s, %S</string></resources>")
            << QVariantMap{{"m", "%1 and %1, %d, %1$s, %S"}};
        // The element name has to match in full: "string-array" merely starts with "string", and
        // it is skipped together with the item inside it.
        QTest::newRow("other elements, comments and text skipped")
            << QByteArray("<resources>junk<!-- c --><string-array name=\"x\"><item>i</item></string-array>"
                          "<string name=\"a\">A</string><other name=\"b\">B</other></resources>")
            << QVariantMap{{"a", "A"}};
        QTest::newRow("names are case-sensitive")
            << QByteArray("<resources><string name=\"Today\">T</string><string name=\"today\">t</string></resources>")
            << QVariantMap{{"Today", "T"}, {"today", "t"}};
        QTest::newRow("wrong root") << QByteArray("<strings><string name=\"a\">A</string></strings>") << QVariantMap{};
        // The string element is still open when the root's end tag arrives. The text "A" was
        // already seen by then, yet the result must be empty, not the part read before the error.
        QTest::newRow("malformed") << QByteArray("<resources><string name=\"a\">A</resources>") << QVariantMap{};
        QTest::newRow("empty file") << QByteArray() << QVariantMap{};
    }
    void resourceStrings()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QVariantMap, expected);
        // The file is named after the row, without its spaces: "empty file" becomes
        // strings-emptyfile.xml. A row name must therefore not contain a slash, which would point
        // into a directory that does not exist.
        const QString path = writeFile(QString("strings-%1.xml").arg(QTest::currentDataTag()).remove(' '), xml);
        QVERIFY(!path.isEmpty());
        PeltoResourceStrings strings(path);
        // Copied into a QVariantMap so that it can be compared with the row's column in one step;
        // a surplus key then fails just as a missing one does.
        QVariantMap got;
        for (auto it = strings.strings.cbegin(); it != strings.strings.cend(); ++it)
            got.insert(it.key(), it.value());
        QCOMPARE(got, expected);
    }

    // A file that cannot be read leaves an empty table, and value() answers with its second
    // argument for a name that is not in it.
    void resourceStringsMissingFile()
    {
        PeltoResourceStrings strings(scratch.filePath("does-not-exist.xml"));
        QVERIFY(strings.strings.isEmpty());
        QCOMPARE(strings.value("one", "fallback"), QString("fallback"));
    }

    // Constructed without a path, PeltoResourceStrings reads the strings bundled with the program.
    // The name and its text can differ: "one" stands for "< 1".
    void bundledResourceStrings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << "one" << "< 1";
        QTest::newRow("ten") << "ten" << "< 10";
        QTest::newRow("sixty") << "sixty" << "< 60";
        QTest::newRow("Today") << "Today" << "Today";
        QTest::newRow("Yesterday") << "Yesterday" << "Yesterday";
    }
    void bundledResourceStrings()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        PeltoResourceStrings strings;
        QCOMPARE(strings.value(name), text);
    }

    void bundledResourceStringsCoverEveryWord()
    {
        // Every word of the localized strings has a named text.
        PeltoResourceStrings strings;
        // The untranslated words serve as the names to look up, so rewording one also means
        // renaming its entry in the bundled strings. The list below is written by hand; a word
        // added to PeltoLocalizedStrings is checked after it is added here too.
        PeltoLocalizedStrings words;
        for (const QString &w : {words.ok, words.ten, words.sixty, words.one, words.day, words.days,
                                 words.hour, words.hours, words.minute, words.minutes, words.sec,
                                 words.second, words.seconds, words.yesterday, words.today,
                                 words.attachmentHint})
            QVERIFY2(strings.contains(w), qPrintable(w));
    }

    // Relies on no translator being installed at this point; the words then equal their source
    // texts.
    void localizedStringsUntranslated()
    {
        PeltoLocalizedStrings words;
        QCOMPARE(words.ok, QString("OK"));
        QCOMPARE(words.seconds, QString("seconds"));
        QCOMPARE(words.yesterday, QString("Yesterday"));
        QCOMPARE(words.attachmentHint, QString("Click and hold attachment to view."));
    }

    void translationsPresent_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("day");
        QTest::newRow("ar") << "ar_SA" << QString::fromUtf8("يوم");
        QTest::newRow("de") << "de_DE" << "Tag";
        QTest::newRow("en") << "en_US" << "day";
        QTest::newRow("es") << "es_ES" << QString::fromUtf8("día");
        QTest::newRow("ru") << "ru_RU" << QString::fromUtf8("день");
        QTest::newRow("zh") << "zh_CN" << QString::fromUtf8("天");
    }
    void translationsPresent()
    {
        QFETCH(QString, locale);
        QFETCH(QString, day);
        QTranslator translator;
        // QTranslator tries the most specific name first and then shortens it: for de_DE that is
        // pelto_de_DE.qm, then pelto_de.qm, both in ":/translations". A file for the language
        // alone is therefore enough.
        QVERIFY(translator.load(QLocale(locale), "pelto", "_", ":/translations", ".qm"));
        QVERIFY(!translator.isEmpty());
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // Has to be built after the translator is installed, because the words are looked up
        // during construction and do not follow a translator installed later.
        PeltoLocalizedStrings words;
        QCOMPARE(words.day, day);
        // Taken out again so that the next row and the later slots do not see this language;
        // localizedStringsUntranslated and similar checks depend on source texts.
        QCoreApplication::removeTranslator(&translator);
    }

    // Checks globals that are filled in before any slot runs. The server's address here differs
    // from the built-in default that config() expects for an empty file, so it shows that the
    // deployment file was read by then.
    void globalsStartValues()
    {
        QCOMPARE(serverBaseUrl, QString("https://pelto.test:9443/service/110/src"));
        QCOMPARE(serverCredential, QByteArray("abcdefghij:abcdefghijkl"));
        QCOMPARE(scriptMessageIndexName, QString("$message.index"));
        QVERIFY(scriptCommandTable.isEmpty());
        QVERIFY(!recordFormat.isValid());
        QVERIFY(!playbackFormat.isValid());
        QVERIFY(!convoCleanerThread.isRunning());
        QCOMPARE(convoListColors[0], QColor("#f39200"));
        QCOMPARE(convoListColors[1], QColor("#f39200"));
        QCOMPARE(convoListColors[2], QColor(Qt::black));
        QCOMPARE(convoListColors[3], QColor("#8c8c8c"));
        QCOMPARE(settingsListSeparatorColor, QColor(233, 232, 234));
        QCOMPARE(settingsListRowColor, QColor(255, 255, 255));
        QCOMPARE(QString(loginPasswordWarningSource),
                 QString("To protect and keep your conversations private, we do not store passwords in our system. "
                         "We cannot reset or retrieve your password if forgotten."));
    }

    void sendQueueAndScriptStore()
    {
        // tryLock() succeeds when nobody holds the guard, and it then holds it itself, so the
        // unlock has to follow or the next user of the queue would block.
        QVERIFY(messageSendQueue.guard.tryLock());
        messageSendQueue.guard.unlock();
        QVERIFY(messageSendQueue.waiting.isEmpty());

        // The expected names are in sorted order, "$msecs" before "$secs". Both clock variables
        // exist from the start in the current scope, while the global and saved scopes begin
        // empty.
        QCOMPARE(scriptVariables.current.keys(), QStringList({"$msecs", "$secs"}));
        QCOMPARE(scriptVariables.current.value("$secs")->kind, PeltoScriptVariable::ClockSeconds);
        QCOMPARE(scriptVariables.current.value("$msecs")->kind, PeltoScriptVariable::ClockMilliseconds);
        QCOMPARE(scriptVariables.current.value("$secs")->type, PeltoScriptVariable::Number);
        QVERIFY(scriptVariables.global.isEmpty());
        QVERIFY(scriptVariables.savedScopes.isEmpty());
    }

    void serviceManagerRunsInItsOwnThread()
    {
        PeltoServiceManager manager;
        manager.startThread();
        // The program never stops this thread; the test must before the
        // manager goes away.
        auto stop = qScopeGuard([&manager]() {
            // The guard is declared after the manager and so runs before the manager's destructor,
            // also when a failing check returns early. quit() ends the thread's event loop and
            // wait() lets it finish.
            manager.thread()->quit();
            manager.thread()->wait(5000);
        });
        QVERIFY(manager.thread() != QThread::currentThread());
        QVERIFY(manager.thread()->isRunning());

        QThread *emittedIn = nullptr;
        // The direct connection makes the lambda run in whichever thread emits. A queued or
        // automatic one would run it in the manager's thread whoever emitted, and the comparison
        // below would prove nothing. It is connected ahead of the spy, so emittedIn is set by the
        // time the spy records the signal.
        connect(&manager, &PeltoServiceManager::serviceRequestDone, &manager,
                [&emittedIn]() { emittedIn = QThread::currentThread(); }, Qt::DirectConnection);
        QSignalSpy done(&manager, &PeltoServiceManager::serviceRequestDone);
        // Queued, so the slot runs from the manager's event loop and not in the test's thread. The
        // null service shows that the done signal is sent even without a service object.
        QVERIFY(QMetaObject::invokeMethod(&manager, "serviceExecuteDoneSlot", Qt::QueuedConnection,
                                          Q_ARG(PeltoService *, nullptr)));
        QVERIFY(done.wait(5000));
        QCOMPARE(emittedIn, manager.thread());
    }

    void serviceTypeLimits_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("permits"); // -1: unlimited
        // Indexed by service type: -1 expects no semaphore, any other number the permits free at
        // the start, such as 10 for type 4. A new type needs an entry here, since an element left
        // out is set to 0 and not to -1.
        const int permits[PeltoServiceTypeCount] = {-1, 1, -1, 1, 10, 1, 1, 1, 1, 1, 1, 1, 1};
        for (int t = 0; t < PeltoServiceTypeCount; ++t)
            QTest::addRow("type %d", t) << t << permits[t];
    }
    void serviceTypeLimits()
    {
        QFETCH(int, type);
        QFETCH(int, permits);
        // The leading :: is needed because this method has the same name as the global table and
        // hides it inside the class. An unlimited type has a null entry, so available() may be
        // asked just for the others, and it gives the full number while no service holds a permit.
        if (permits < 0)
            QVERIFY(!::serviceTypeLimits[type]);
        else
            QCOMPARE(::serviceTypeLimits[type]->available(), permits);
    }

    void config_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("credential");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("googleSecret");
        QTest::newRow("defaults when empty") << QByteArray() << "127.0.0.1:8443" << QByteArray() << "" << "";
        QTest::newRow("full")
            << QByteArray("[server]\nhost=chat.example.org\ncredential=user123456:pass12345678\n"
                          "ca_file=/etc/pelto/ca.pem\n[oauth]\ngoogle_client_secret=s3cret\n")
            << "chat.example.org" << QByteArray("user123456:pass12345678") << "/etc/pelto/ca.pem" << "s3cret";
        // An ini reader such as QSettings splits an unquoted value at its commas into a list. The
        // credential has to come back as one string, commas included.
        QTest::newRow("comma in an unquoted value stays")
            << QByteArray("[server]\ncredential=us,er:pa,ss\n")
            << "127.0.0.1:8443" << QByteArray("us,er:pa,ss") << "" << "";
        // In quotes, the semicolon and the space are part of the value, and the quotes themselves
        // are dropped.
        QTest::newRow("quoted value")
            << QByteArray("[server]\ncredential=\"a;b:c d\"\n")
            << "127.0.0.1:8443" << QByteArray("a;b:c d") << "" << "";
        QTest::newRow("all quoted, as the loopback server script writes it")
            << QByteArray("[server]\nhost=\"127.0.0.1:46601\"\ncredential=\"8FuqkNUFVo:IJNjploJqvDP\"\n"
                          "ca_file=\"/home/u/.local/state/pelto-server/certs/ca.pem\"\n")
            << "127.0.0.1:46601" << QByteArray("8FuqkNUFVo:IJNjploJqvDP")
            << "/home/u/.local/state/pelto-server/certs/ca.pem" << "";
        // A key that is present but empty counts as absent, so an unfilled template still yields a
        // usable host.
        QTest::newRow("empty host keeps default")
            << QByteArray("[server]\nhost=\n") << "127.0.0.1:8443" << QByteArray() << "" << "";
    }
    void config()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, host);
        QFETCH(QByteArray, credential);
        QFETCH(QString, caFile);
        QFETCH(QString, googleSecret);
        // Each row gets a file of its own, named after the row as in resourceStrings(), so no row
        // reads another's settings.
        const QString path = writeFile(QString("deployment-%1.conf").arg(QTest::currentDataTag()).remove(' '), ini);
        PeltoConfig config(path);
        QCOMPARE(config.serverHost(), host);
        QCOMPARE(config.serverCredential(), credential);
        QCOMPARE(config.caFile(), caFile);
        QCOMPARE(config.googleClientSecret(), googleSecret);
        // The base URL is the host between a fixed scheme and a fixed path. No port is added: the
        // "full" row gives a host without one and it stays that way.
        QCOMPARE(config.serverBaseUrl(), "https://" + host + "/service/110/src");
    }

    // The defaults hold without a file too, so a caller that needs to know whether there was one
    // has to ask loaded().
    void configMissingFile()
    {
        PeltoConfig config(scratch.filePath("none.conf"));
        QVERIFY(!config.loaded());
        QCOMPARE(config.serverHost(), QString("127.0.0.1:8443"));
        QVERIFY(config.serverCredential().isEmpty());
        QVERIFY(config.crashReportKey().isEmpty());
    }

    // Needs XDG_CONFIG_HOME set for the run, as the expected path is built from it.
    void configDefaultPath()
    {
        // This test's config home holds a deployment file.
        QCOMPARE(PeltoConfig::defaultPath(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/pelto/deployment.conf");
        QVERIFY(PeltoConfig::instance().loaded());
        QCOMPARE(PeltoConfig::instance().supportEmail(), QString(supportAddress));
        QCOMPARE(PeltoConfig::instance().coreContactEmail(), QString(coreAddress));
    }

    // Sends a string, a number, a list and a nested object with a bool through BSON and back,
    // first from JSON text and then from a QJsonDocument. Both entry points must give the same
    // values again.
    void bson()
    {
        const QByteArray bytes = jsonTextToBson(R"({"name": "bob", "n": 5, "list": [1, 2], "o": {"t": true}})");
        QVERIFY(!bytes.isEmpty());
        const QJsonDocument back = bsonToJsonDocument(bytes);
        QVERIFY(back.isObject());
        const QJsonObject o = back.object();
        QCOMPARE(o.value("name").toString(), QString("bob"));
        QCOMPARE(o.value("n").toInt(), 5);
        QCOMPARE(o.value("list").toArray().size(), 2);
        QCOMPARE(o.value("o").toObject().value("t").toBool(), true);
        QVERIFY(!bsonToJsonText(bytes).isEmpty());

        QJsonObject doc;
        doc.insert("k", "v");
        QCOMPARE(bsonToJsonDocument(jsonDocumentToBson(QJsonDocument(doc))).object(), doc);
    }

    // Bad input is reported by an empty result, or a null document, and not by an exception. The
    // input cut to 6 bytes at the end keeps just the length, one type byte and the key's letter,
    // so its stated length exceeds what is there.
    void bsonRejects()
    {
        QVERIFY(jsonTextToBson("{not json").isEmpty());
        QVERIFY(jsonTextToBson("").isEmpty());
        QVERIFY(bsonToJsonText(QByteArray()).isEmpty());
        // BSON begins with a little-endian 32-bit length. Read that way, "garb" is about 1.65
        // billion, far more than the 13 bytes given, so the input has to be refused before
        // anything is read by that length.
        QVERIFY(bsonToJsonText("garbage bytes").isEmpty());
        QVERIFY(bsonToJsonDocument("garbage bytes").isNull());
        // Outer frame right, inner element broken.
        QByteArray bytes = jsonTextToBson(R"({"s": "text"})");
        QVERIFY(!bytes.isEmpty());
        // Bytes 0 to 3 are the document's length, so byte 4 is the type of its first element.
        // Changing it leaves length and terminator right, which makes the element itself the
        // reason for the refusal.
        bytes[4] = char(0x42); // no such element type
        QVERIFY(bsonToJsonText(bytes).isEmpty());
        // Truncated.
        QVERIFY(bsonToJsonText(jsonTextToBson(R"({"a": 1})").left(6)).isEmpty());
    }

    void dataDirectoryCreated()
    {
        // Organization and application name make up the last two parts of the path, so both have
        // to be set before makeDataDirectory() derives it and stores it in dataDirectory.
        QCoreApplication::setOrganizationName("Pelto, LLC");
        QCoreApplication::setApplicationName("Pelto");
        QVERIFY(PeltoStartup::makeDataDirectory());
        QCOMPARE(dataDirectory, qEnvironmentVariable("XDG_DATA_HOME") + "/Pelto, LLC/Pelto");
        // Other code appends "/" and a name to dataDirectory, so it must not end in a slash
        // itself.
        QVERIFY(!dataDirectory.endsWith('/'));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dataDirectory).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // The organization's folder one level up is created along the way and must be closed to
        // other users as well, not just the innermost one.
        QCOMPARE(::stat(QFile::encodeName(dataDirectory + "/..").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // Running it again on an existing directory is harmless.
        QVERIFY(PeltoStartup::makeDataDirectory());
    }

    // removeDataFile() uses the last part of the name it is given: "../../victim.pel" means
    // victim.pel in the data directory. OUTSIDE is a placeholder, as the temporary directory's
    // path is not known until the test itself runs.
    void removeDataFileStaysInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain name") << "victim.pel";
        QTest::newRow("absolute path elsewhere") << "OUTSIDE/victim.pel";
        QTest::newRow("relative climb") << "../../victim.pel";
        QTest::newRow("relative climb to outside file") << "../outside/victim.pel";
    }
    void removeDataFileStaysInside()
    {
        QFETCH(QString, name);
        QVERIFY(PeltoStartup::makeDataDirectory());
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString outsideFile = outside.filePath("victim.pel");
        const QString insideFile = dataDirectory + "/victim.pel";
        // Both files have the same name, so removing the wrong one shows up in the two checks that
        // follow.
        for (const QString &p : {outsideFile, insideFile}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QString given = name;
        given.replace("OUTSIDE", outside.path());
        // Succeeds even though the name points elsewhere, because the file of that name inside the
        // data directory is the one removed.
        QVERIFY(removeDataFile(given));
        QVERIFY(!QFileInfo::exists(insideFile));
        QVERIFY(QFileInfo::exists(outsideFile));
        // Nothing left to remove: false.
        QVERIFY(!removeDataFile(given));
    }

    // The last part of these names is empty, "." or "..", which would stand for the data directory
    // or its parent, or it names a file that is not there. Each has to give false.
    void removeDataFileRejects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("trailing separator") << "somewhere/";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "a/..";
        QTest::newRow("missing file") << "never-made.pel";
    }
    void removeDataFileRejects()
    {
        QFETCH(QString, name);
        QVERIFY(PeltoStartup::makeDataDirectory());
        QVERIFY(!removeDataFile(name));
        // A refused name must also leave the directory itself in place, which "." and the trailing
        // separator would otherwise address.
        QVERIFY(QFileInfo(dataDirectory).isDir());
    }

    void removeDataFileWithoutDataDirectory()
    {
        // With an empty directory, joining it to the name would give "/victim.pel" at the root of
        // the file system, so the call has to refuse. The global is saved first because other
        // slots use it.
        const QString saved = dataDirectory;
        dataDirectory.clear();
        QVERIFY(!removeDataFile("victim.pel"));
        dataDirectory = saved;
    }

    void styleSheetWithoutPlugin()
    {
        QFile qss(":/qss/peltoStyle");
        QVERIFY(qss.open(QIODevice::ReadOnly));
        const QString own = QString::fromLatin1(qss.readAll());
        QVERIFY(!own.isEmpty());
        // Asking for a plugin's sheet when there is none is not an error: the call still returns
        // true and adds neither text nor the joining newline.
        for (bool withPlugin : {false, true}) {
            // No ":/plugin/style.qss" in this build: exactly the program's own.
            QString text;
            QVERIFY(PeltoStartup::styleSheet(withPlugin, &text));
            QCOMPARE(text, own);
        }
    }

    void bundledFonts()
    {
        for (const char *f : {":/fonts/OpenSans-Bold.ttf", ":/fonts/OpenSans-Light.ttf", ":/fonts/OpenSans-Regular.ttf"})
            QVERIFY2(QFile::exists(f), f);
        // The font family becomes known to QFontDatabase through this call; having the files among
        // the resources is not enough.
        PeltoStartup::loadFonts();
        QVERIFY(QFontDatabase().families().contains("Open Sans"));
    }

    void bundledPictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("support avatar") << ":/hidpi/team_pelto_avatar_large.png" << 200;
        // A 2x file has twice the pixels of its plain one: small goes from 16 to 32, large from 32
        // to 64.
        for (const char *b : {"key_pending", "key_valid"}) {
            QTest::addRow("%s small", b) << QString(":/hidpi/%1_small.png").arg(b) << 16;
            QTest::addRow("%s small 2x", b) << QString(":/hidpi/%1_small@2x.png").arg(b) << 32;
            QTest::addRow("%s large", b) << QString(":/hidpi/%1_large.png").arg(b) << 32;
            QTest::addRow("%s large 2x", b) << QString(":/hidpi/%1_large@2x.png").arg(b) << 64;
        }
        QTest::newRow("star small") << ":/hidpi/favorite_star_small.png" << 16;
        QTest::newRow("star small 2x") << ":/hidpi/favorite_star_small@2x.png" << 32;
        QTest::newRow("star large") << ":/hidpi/favorite_star_large.png" << 32;
    }
    void bundledPictures()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        QImage image(path);
        QVERIFY(!image.isNull());
        // QImage::size() counts the pixels in the file, not the logical size, so a 2x picture is
        // expected at its full 32 or 64.
        QCOMPARE(image.size(), QSize(size, size));
    }

    void noStaticPlugin()
    {
        // Starts as a non-null pointer so that the last check proves corePlugin() resets it when
        // it finds no plugin. It is compared and not used as an object.
        QObject *object = reinterpret_cast<QObject *>(this);
        QVERIFY(!PeltoStartup::corePlugin(&object));
        QVERIFY(!object);
    }
};

// Fonts need a GUI application object, which QTEST_MAIN creates and QTEST_GUILESS_MAIN would not.
QTEST_MAIN(TestStartupTables)
#include "tst_startuptables.moc"
