// The settings store and the proxy values kept in it: defaults of a fresh
// installation, values read back through the INI file, the lock-outs kept
// across restarts, the proxy page's validation and the protected proxy
// password.

#include "mainwindow/PeltoProtectedData.h"
#include "mainwindow/PeltoProxySettings.h"
#include "mainwindow/PeltoSettings.h"
#include "testlib/TestSteadyClock.h"
#include "testlib/TestWallClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QPoint>
#include <QSize>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <map>

#include <sys/stat.h>

// Each test works on two real files: the INI below XDG_CONFIG_HOME and the key file below
// PELTO_TEST_HOME. Both variables have to be set by whoever starts the test. init() empties the
// store and removes the key, so no test depends on another; tests that check the files themselves
// let the writing PeltoSettings go out of scope before they read.
class tst_SettingsStore : public QObject
{
    Q_OBJECT

    QString configHome() const { return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")); }
    // Spelled out here rather than asked of the store, so valuesReadBackFromTheIni notices when
    // the file moves.
    QString iniPath() const { return configHome() + QLatin1String("/PeltoTest/Nordvane.conf"); }
    QString keyPath() const
    {
        return QString::fromLocal8Bit(qgetenv("PELTO_TEST_HOME")) + QLatin1String("/data/settings.key");
    }

    // A file that cannot be opened gives an empty array, the same as an empty file. A test for
    // something being absent from the INI therefore has to check first that the bytes are not
    // empty.
    QByteArray iniBytes()
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // The same name is the folder in iniPath(), so the two have to change together.
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
    }

    // Runs before each test function and again before each of its data rows. The proxy variables
    // are cleared in both spellings because one set by the user's environment, or by the previous
    // row of proxyOffFollowsTheSystem, would change what the system names as its proxy.
    void init()
    {
        PeltoSettings().clear();
        QFile::remove(keyPath());
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }

    void freshStoreReadsDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        // The key doubles as the name of the data row, so a failure names the setting.
        auto row = [](const char *key, const QVariant &expected) {
            QTest::newRow(key) << QString::fromLatin1(key) << expected;
        };
        row("font", 0);
        row("restore", false);
        row("expanded", true);
        row("first_login", true);
        row("tray", true);
        row("trayconvos", true);
        row("traycontact", true);
        row("traynetwork", false);
        row("audio", true);
        row("audioconvo", true);
        row("audioincoming", false);
        row("audiodestruct", false);
        row("audiocontact", false);
        row("autoUnlockMsgs", false);
        row("autologoff", 0);
        row("autologin", false);
        row("lastid", QString());
        row("failedLoginAttempts", 0);
        // The retry times are 64-bit, unlike the counters beside them; valuesReadBackFromTheIni
        // stores one that needs the width.
        row("nextPermittedRetry", qint64(0));
        row("failedTerminateAttempts", 0);
        row("nextPermittedTerminate", qint64(0));
        row("google_contacts", false);
        row("yahoo_contacts", false);
        row("outlook_contacts", false);
        row("proxy_enabled", false);
        row("proxy_host", QString());
        row("proxy_port", 0);
        row("proxy_user", QString());
    }

    void freshStoreReadsDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        PeltoSettings s;
        // Pairs each key with its typed reader. The readers hold s by reference and run only when
        // called, so one row reads one setting. A key added to the data needs an entry here too:
        // at() throws for a key it does not find.
        const std::map<QString, std::function<QVariant()>> readers = {
            {"font", [&] { return QVariant(s.font()); }},
            {"restore", [&] { return QVariant(s.restore()); }},
            {"expanded", [&] { return QVariant(s.expanded()); }},
            {"first_login", [&] { return QVariant(s.firstLogin()); }},
            {"tray", [&] { return QVariant(s.tray()); }},
            {"trayconvos", [&] { return QVariant(s.trayConvos()); }},
            {"traycontact", [&] { return QVariant(s.trayContact()); }},
            {"traynetwork", [&] { return QVariant(s.trayNetwork()); }},
            {"audio", [&] { return QVariant(s.audio()); }},
            {"audioconvo", [&] { return QVariant(s.audioConvo()); }},
            {"audioincoming", [&] { return QVariant(s.audioIncoming()); }},
            {"audiodestruct", [&] { return QVariant(s.audioDestruct()); }},
            {"audiocontact", [&] { return QVariant(s.audioContact()); }},
            {"autoUnlockMsgs", [&] { return QVariant(s.autoUnlockMsgs()); }},
            {"autologoff", [&] { return QVariant(s.autoLogoff()); }},
            {"autologin", [&] { return QVariant(s.autoLogin()); }},
            {"lastid", [&] { return QVariant(s.lastId()); }},
            {"failedLoginAttempts", [&] { return QVariant(s.failedLoginAttempts()); }},
            {"nextPermittedRetry", [&] { return QVariant(s.nextPermittedRetry()); }},
            {"failedTerminateAttempts", [&] { return QVariant(s.failedTerminateAttempts()); }},
            {"nextPermittedTerminate", [&] { return QVariant(s.nextPermittedTerminate()); }},
            {"google_contacts", [&] { return QVariant(s.googleContacts()); }},
            {"yahoo_contacts", [&] { return QVariant(s.yahooContacts()); }},
            {"outlook_contacts", [&] { return QVariant(s.outlookContacts()); }},
            {"proxy_enabled", [&] { return QVariant(s.proxyEnabled()); }},
            {"proxy_host", [&] { return QVariant(s.proxyHost()); }},
            {"proxy_port", [&] { return QVariant(s.proxyPort()); }},
            {"proxy_user", [&] { return QVariant(s.proxyUser()); }},
        };
        // Shows that the value compared next is the reader's own default and not something kept in
        // the file.
        QVERIFY(!s.contains(key));
        QCOMPARE(readers.at(key)(), expected);
    }

    // Every value type the program stores survives the INI file, which lives
    // where the native format puts it.
    void valuesReadBackFromTheIni()
    {
        {
            // The block ends this store before the file is looked at, so the values have to be on
            // disk by then.
            PeltoSettings s;
            s.setValue(PeltoSettings::Restore, true);
            // A window can stand left of or above the main display, so a negative coordinate has
            // to survive.
            s.setValue(PeltoSettings::Pos, QPoint(-100, 40));
            s.setValue(PeltoSettings::Size, QSize(877, 700));
            // Larger than 2147483647, the most a signed 32-bit number holds, so a reader that went
            // through int would not give it back.
            s.setValue(PeltoSettings::NextPermittedRetry, qint64(4102444800));   // past 2038
            s.setValue(PeltoSettings::LastId, QStringLiteral("ann@example.org"));
            s.setValue(PeltoSettings::Font, 2);
            // The contact switches are kept as text and not as true or false. The capital letter
            // in the next line is deliberate: it has to read back as off.
            s.setValue(PeltoSettings::YahooContacts, QStringLiteral("enabled"));
            s.setValue(PeltoSettings::OutlookContacts, QStringLiteral("Enabled"));
        }
        QVERIFY2(QFileInfo::exists(iniPath()), qPrintable(iniPath()));
        QVERIFY(iniBytes().contains("restore=true"));
        PeltoSettings s;
        QCOMPARE(s.restore(), true);
        QCOMPARE(s.value(PeltoSettings::Pos).toPoint(), QPoint(-100, 40));
        QCOMPARE(s.value(PeltoSettings::Size).toSize(), QSize(877, 700));
        QCOMPARE(s.nextPermittedRetry(), qint64(4102444800));
        QCOMPARE(s.lastId(), QStringLiteral("ann@example.org"));
        QCOMPARE(s.font(), 2);
        QCOMPARE(s.yahooContacts(), true);
        QCOMPARE(s.outlookContacts(), false);   // only the exact text switches it on
    }

    // A 60 s lock-out with the machine's clock set 2 h either way after it
    // was set: set on this boot it lasts its 60 s on the steady clock; one
    // kept from another boot (or its end alone, as older versions stored it)
    // is told by the machine's clock, never more than its length, and then
    // runs on this boot's steady clock, so a clock left behind cannot keep
    // it for ever.
    void lockOutKeptAcrossRestarts_data()
    {
        // With a 60 s length, "left" is 60 whenever this boot's steady clock decides. Otherwise it
        // is 60 minus the jump, held to at most 60: a jump of -7200 would give 7260 and becomes
        // 60, 50 gives 10, and 7200 gives -7140. There is no lower bound, so a negative number
        // means the lock-out is over.
        QTest::addColumn<QString>("setOn");
        QTest::addColumn<qint64>("jump");
        QTest::addColumn<qint64>("left");
        QTest::newRow("this boot, clock set 2 h ahead") << QStringLiteral("this boot") << qint64(7200) << qint64(60);
        QTest::newRow("this boot, clock set 2 h behind") << QStringLiteral("this boot") << qint64(-7200) << qint64(60);
        QTest::newRow("another boot, clock set 2 h behind") << QStringLiteral("another boot") << qint64(-7200)
                                                             << qint64(60);
        QTest::newRow("end alone, clock set 2 h behind") << QStringLiteral("end alone") << qint64(-7200) << qint64(60);
        QTest::newRow("another boot, clock set 50 s ahead") << QStringLiteral("another boot") << qint64(50)
                                                             << qint64(10);
        QTest::newRow("end alone, clock set 2 h ahead") << QStringLiteral("end alone") << qint64(7200)
                                                         << qint64(-7140);
    }
    void lockOutKeptAcrossRestarts()
    {
        QFETCH(QString, setOn);
        QFETCH(qint64, jump);
        QFETCH(qint64, left);
        // The held wall clock moves only by advance(), and the steady one is moved separately, so
        // each check below shows which of the two the lock-out follows.
        TestWallClock::Held wall;
        TestSteadyClock steady;
        PeltoSettings s;
        const char *end = PeltoSettings::NextPermittedRetry;
        const char *boot = PeltoSettings::NextPermittedRetryBoot;
        if (setOn == QLatin1String("this boot")) {
            s.setLockOut(end, boot, 60);
        } else {
            // Written by hand, without setLockOut, to stand for a store left by another run. With
            // no boot entry beside it, this is the "end alone" case.
            s.setValue(QLatin1String(end), qlonglong(wall.now() + 60));
            // The entry holds the boot's name, the end on the wall clock and the end on that
            // boot's steady clock. The last is 100000 s away, far from 60, so a result that used
            // another boot's steady clock would stand out.
            if (setOn == QLatin1String("another boot"))
                s.setValue(QLatin1String(boot),
                           QStringLiteral("another-boot %1 %2").arg(wall.now() + 60).arg(steady.now() + 100000));
        }
        QCOMPARE(s.nextPermittedRetry(), wall.now() + 60);

        // Only the machine's clock jumps here; no steady time passes.
        wall.advance(jump);
        QCOMPARE(s.lockOutLeft(end, boot, 60), left);
        // Now only the steady clock moves. The time left still falls by 30, also for a lock-out
        // kept from another boot, because the reading before this one has tied it to the steady
        // clock. From 10 it goes to -20.
        steady.advance(30);
        if (left >= 0)
            QCOMPARE(s.lockOutLeft(end, boot, 60), left - 30);
        // 30 + 31 is 61 s, one more than the longest lock-out, so all rows are over by now, even
        // with the machine's clock still 2 h behind.
        steady.advance(31);
        QVERIFY(s.lockOutLeft(end, boot, 60) < 0);
        // The end the file holds stays where it was set.
        QCOMPARE(s.nextPermittedRetry(), wall.now() - jump + 60);
    }

    void proxyPortValidation_data()
    {
        // The port is accepted from 1 to 65535, and the rows stand on both sides of each limit. A
        // refused port is stored as 0 and its field emptied, but the host is stored all the same.
        // With the proxy off nothing is checked: port 0 and no host are stored, and the page
        // succeeds.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("storedPort");
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QString>("storedHost");
        QTest::newRow("0") << true << "0" << false << 0 << "" << "proxy.example";
        QTest::newRow("65536") << true << "65536" << false << 0 << "" << "proxy.example";
        QTest::newRow("abc") << true << "abc" << false << 0 << "" << "proxy.example";
        QTest::newRow("-1") << true << "-1" << false << 0 << "" << "proxy.example";
        QTest::newRow("empty") << true << "" << false << 0 << "" << "proxy.example";
        QTest::newRow("65535") << true << "65535" << true << 65535 << "65535" << "proxy.example";
        QTest::newRow("1") << true << "1" << true << 1 << "1" << "proxy.example";
        // Switched off: the field keeps showing the port stored before (8080).
        QTest::newRow("off") << false << "3128" << true << 0 << "8080" << "";
    }

    void proxyPortValidation()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, port);
        QFETCH(bool, accepted);
        QFETCH(int, storedPort);
        QFETCH(QString, fieldAfter);
        QFETCH(QString, storedHost);
        PeltoSettings s;
        // Values from before, there to be recognised: 8080 has to turn up in the field when the
        // proxy is off, and "before" has to remain as the user when the page is refused.
        s.setValue(PeltoSettings::ProxyPort, 8080);
        s.setValue(PeltoSettings::ProxyUser, QStringLiteral("before"));
        PeltoProtectedData protector(keyPath());
        PeltoProxySettings proxy(s, protector);
        PeltoProxyPage page;
        page.enabled = enabled;
        page.host = QStringLiteral("proxy.example");
        page.port = port;
        page.authEnabled = true;
        page.user = QStringLiteral("alice");
        page.password = QStringLiteral("pw");

        // store() also changes the page it is given: the port field is emptied or set back, which
        // the check on page.port below relies on.
        const auto result = proxy.store(page);
        QCOMPARE(result == PeltoProxySettings::StoreResult::Stored, accepted);
        // The switch is stored as the page has it even when the port is refused, so it comes
        // before the port check, as the host does.
        QCOMPARE(s.proxyEnabled(), enabled);
        QCOMPARE(s.proxyPort(), storedPort);
        QCOMPARE(s.proxyHost(), storedHost);
        QCOMPARE(page.port, fieldAfter);
        // A rejected page writes nothing after the port.
        QCOMPARE(s.proxyUser(), accepted ? QStringLiteral("alice") : QStringLiteral("before"));
        QCOMPARE(PeltoProxySettings::invalidPortText(), QStringLiteral("Invalid proxy port value."));
    }

    // The password never reaches the INI in clear; it comes back through the
    // key file, which only this user may read and which lives apart from it.
    void proxyPasswordIsSealed()
    {
        // The letter outside ASCII is there for two reasons: it has to survive sealing and
        // unsealing, and an INI file may write it as an escape, so the plain part "s3cret" is
        // searched for on its own as well as the whole.
        const QString secret = QStringLiteral("s3cret-Pässword");
        {
            PeltoSettings s;
            PeltoProtectedData protector(keyPath());
            PeltoProxySettings proxy(s, protector);
            // The fields in order: enabled, host, port, authentication on, user, password.
            PeltoProxyPage page{true, QStringLiteral("proxy.example"), QStringLiteral("3128"), true,
                                QStringLiteral("alice"), secret};
            QVERIFY(proxy.store(page) == PeltoProxySettings::StoreResult::Stored);
        }
        const QByteArray ini = iniBytes();
        // iniBytes() is empty when the file cannot be read, and the two searches after this would
        // then pass without showing anything.
        QVERIFY(!ini.isEmpty());
        QVERIFY(!ini.contains("s3cret"));
        QVERIFY(!ini.contains(secret.toUtf8()));
        // The mark of a sealed value shows that a password was written at all, and not just left
        // out.
        QVERIFY(ini.contains(PeltoProtectedData::Prefix));

        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(keyPath()).constData(), &info), 0);
        // The mask drops the file type from st_mode and keeps the permission bits. 0600 is reading
        // and writing for the owner and nothing for group or others.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        // A copy of the configuration folder therefore does not take the key along with the sealed
        // password.
        QVERIFY(!keyPath().startsWith(configHome()));

        PeltoSettings s;
        PeltoProtectedData other(keyPath());   // a new process reading the same key
        PeltoProxySettings proxy(s, other);
        const PeltoProxyPage page = proxy.load();
        QCOMPARE(page.password, secret);
        QCOMPARE(page.user, QStringLiteral("alice"));
        QVERIFY(page.authEnabled);
        QCOMPARE(page.port, QStringLiteral("3128"));

        // Without its key the sealed value gives nothing, never the sealed text.
        PeltoProtectedData stranger(keyPath() + QLatin1String(".other"));
        // Read straight from the store, since load() would hand out the value already unsealed.
        QCOMPARE(stranger.unprotect(s.value(PeltoSettings::ProxyPass).toString()), QString());
    }

    // A password stored without the protector's mark is returned as it is, so a store from before
    // sealing keeps working. It is written here with setValue to get round protect().
    void legacyPlainPasswordReadAsItStands()
    {
        PeltoSettings s;
        s.setValue(PeltoSettings::ProxyUser, QStringLiteral("bob"));
        s.setValue(PeltoSettings::ProxyPass, QStringLiteral("old-plain"));
        PeltoProtectedData protector(keyPath());
        QCOMPARE(PeltoProxySettings(s, protector).load().password, QStringLiteral("old-plain"));
        // init() removed the key file, so one found here would have been made by load().
        QVERIFY(!QFileInfo::exists(keyPath()));   // reading never makes a key
    }

    // The page still carries a name and a password, as a form does when its box is unticked. Both
    // are stored as empty, and a page loaded afterwards has authentication off.
    void authOffStoresNoCredentials()
    {
        PeltoSettings s;
        PeltoProtectedData protector(keyPath());
        PeltoProxySettings proxy(s, protector);
        PeltoProxyPage page{true, QStringLiteral("h"), QStringLiteral("80"), false,
                            QStringLiteral("alice"), QStringLiteral("pw")};
        QVERIFY(proxy.store(page) == PeltoProxySettings::StoreResult::Stored);
        QCOMPARE(s.proxyUser(), QString());
        QCOMPARE(s.value(PeltoSettings::ProxyPass).toString(), QString());
        QVERIFY(!proxy.load().authEnabled);
    }

    void proxyMadeFromTheStore_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Either half of the credentials may be missing, and the other still has to reach the
        // proxy unchanged.
        QTest::newRow("user, no password") << "alice" << "";
        QTest::newRow("password, no user") << "" << "pw";
        QTest::newRow("both") << "alice" << "pw";
    }

    void proxyMadeFromTheStore()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        PeltoSettings s;
        PeltoProtectedData protector(keyPath());
        PeltoProxySettings proxy(s, protector);
        // Filled key by key and not through store(), so the test covers only the way from the
        // stored values to the applied proxy.
        s.setValue(PeltoSettings::ProxyEnabled, true);
        s.setValue(PeltoSettings::ProxyHost, QStringLiteral("proxy.example"));
        s.setValue(PeltoSettings::ProxyPort, 3128);
        s.setValue(PeltoSettings::ProxyUser, user);
        // Goes through the protector even when empty, and an empty password has to come back
        // empty.
        s.setValue(PeltoSettings::ProxyPass, protector.protect(password));

        proxy.apply(QUrl(QStringLiteral("http://www.example.org/")));
        // The application proxy belongs to the whole process and stays after the test, so what
        // this one leaves is still in force when proxyOffFollowsTheSystem begins.
        const QNetworkProxy applied = QNetworkProxy::applicationProxy();
        QCOMPARE(applied.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(applied.hostName(), QStringLiteral("proxy.example"));
        QCOMPARE(applied.port(), quint16(3128));
        QCOMPARE(applied.user(), user);
        QCOMPARE(applied.password(), password);
    }

    // Switched off, the proxy is whatever the system names (http_proxy here).
    void proxyOffFollowsTheSystem_data()
    {
        QTest::addColumn<QByteArray>("httpProxy");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        // Also shows that apply() takes away a proxy set earlier: proxyMadeFromTheStore ran before
        // and left one behind.
        QTest::newRow("no system proxy") << QByteArray() << int(QNetworkProxy::NoProxy) << "";
        QTest::newRow("http_proxy") << QByteArray("http://10.1.2.3:3129") << int(QNetworkProxy::HttpProxy) << "10.1.2.3";
    }

    void proxyOffFollowsTheSystem()
    {
        QFETCH(QByteArray, httpProxy);
        QFETCH(int, type);
        QFETCH(QString, host);
        // An empty value leaves the variable unset, as init() made it. Once set it lasts beyond
        // this row, until the next init().
        if (!httpProxy.isEmpty())
            qputenv("http_proxy", httpProxy);
        PeltoSettings s;
        // The proxy switch is not set and so reads as off. A host that is still stored must then
        // have no effect.
        s.setValue(PeltoSettings::ProxyHost, QStringLiteral("ignored.example"));
        PeltoProtectedData protector(keyPath());
        // The address matters here: its http scheme is what makes the system lookup turn to
        // http_proxy.
        PeltoProxySettings(s, protector).apply(QUrl(QStringLiteral("http://www.example.org/")));
        QCOMPARE(int(QNetworkProxy::applicationProxy().type()), type);
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), host);
    }
};

// Nothing here draws, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
