// Balloons and the sleep notice on real, private buses: this test runs one
// dbus-daemon as the session bus and one as the system bus (through
// DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS), with stand-ins for the
// desktop's notification service and for logind.

#include "FakeTrayPort.h"
#include "testlib/TestBusDaemon.h"

#include "app/PeltoUtil.h"
#include "mainwindow/PeltoDesktopNotifier.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/PeltoTray.h"
#include "mainwindow/WindowSignals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtTest>

#include <memory>

// Stands in for the desktop's notification service: records every Notify.
class NotificationsStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify fills this by position, so the field order must stay that of its parameters, with the
    // id it returns last.
    struct Call {
        QString app;
        uint replaces = 0;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };
    QList<Call> calls;

public slots:
    // Exported as a D-Bus method. QtDBus finds the slot by its parameter types, so changing one of
    // them would make the notifier's call miss it.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        // The size is read before the append: after init() has cleared the list, the first balloon
        // gets id 100 and the next 101, never 0.
        calls.append({app, replaces, icon, summary, body, actions, hints, timeout, uint(100 + calls.size())});
        return calls.last().id;
    }
};

// Counts the signals a connection has received, whoever sent them: once the
// counter has seen one, every receiver on that connection has seen it too.
class SignalCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    // The arguments are ignored on purpose: a wrong id or a foreign sender must count too, since
    // the tests use the count to know that a signal has been delivered.
    void onActionInvoked(uint, const QString &) { ++count; }
    void onPrepareForSleep(bool) { ++count; }
};

class tst_DesktopBus : public QObject
{
    Q_OBJECT

    TestBusDaemon sessionDaemon;
    TestBusDaemon systemDaemon;
    NotificationsStandIn notifications;
    QObject login1;

    // Looks up by name a connection opened in initTestCase(), and opens nothing itself. Before
    // that, or after cleanupTestCase(), the result is not connected.
    QDBusConnection standInSession() { return QDBusConnection(QStringLiteral("standin-session")); }
    QDBusConnection standInSystem() { return QDBusConnection(QStringLiteral("standin-system")); }
    QDBusConnection strangerSession() { return QDBusConnection(QStringLiteral("stranger-session")); }
    QDBusConnection strangerSystem() { return QDBusConnection(QStringLiteral("stranger-system")); }

    // The connection passed in decides who the sender is; the content is the same for either. A
    // failed QVERIFY in here returns from this helper alone, so the calling test runs on.
    static void sendActionInvoked(QDBusConnection bus, uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        // The order and types give the signature "us", which must match onActionInvoked(uint,
        // QString); an int id would not be delivered to it.
        signal << id << action;
        QVERIFY(bus.send(signal));
    }

    // True announces the sleep, false the resume after it.
    static void sendPrepareForSleep(QDBusConnection bus, bool starting)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << starting;
        QVERIFY(bus.send(signal));
    }

private slots:
    void initTestCase()
    {
        // notifyArguments() expects this name as the app argument of Notify.
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        QVERIFY(sessionDaemon.start());
        QVERIFY(systemDaemon.start());
        // Before the first use of the default buses, which read these once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionDaemon.address().toLocal8Bit());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemDaemon.address().toLocal8Bit());
        // Opens the default connection now, while the variables name the private daemon, so that a
        // bad address fails here and not as a timeout in a later test.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(QDBusConnection::systemBus().isConnected());

        // QtDBus keeps the connection under its name after this local object is gone, until
        // disconnectFromBus() is called with that name.
        QDBusConnection session = QDBusConnection::connectToBus(sessionDaemon.address(), QStringLiteral("standin-session"));
        QVERIFY(session.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(session.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots));
        QDBusConnection system = QDBusConnection::connectToBus(systemDaemon.address(), QStringLiteral("standin-system"));
        // Owning the name is enough here: the tests send signals as logind and export no object
        // for it.
        QVERIFY(system.registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(QDBusConnection::connectToBus(sessionDaemon.address(), QStringLiteral("stranger-session")).isConnected());
        QVERIFY(QDBusConnection::connectToBus(systemDaemon.address(), QStringLiteral("stranger-system")).isConnected());
    }

    void cleanupTestCase()
    {
        for (const char *name : {"standin-session", "standin-system", "stranger-session", "stranger-system"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }

    // Runs before each test function, so a test can wait for exactly one call and read it as the
    // first.
    void init() { notifications.calls.clear(); }

    void notifyArguments()
    {
        PeltoDesktopNotifier notifier;
        notifier.notify(QStringLiteral("Ann & Bob"), QStringLiteral("3 <b>new</b> message(s) & more"));
        QTRY_COMPARE(notifications.calls.size(), 1);
        const NotificationsStandIn::Call call = notifications.calls.first();
        QCOMPARE(call.app, QStringLiteral("PeltoTest"));
        QCOMPARE(call.replaces, 0u);
        QCOMPARE(call.icon, QStringLiteral("dialog-information"));
        QCOMPARE(call.summary, QStringLiteral("Ann & Bob"));
        // The body may carry markup on this interface, so "<b>" has to arrive as "&lt;b&gt;" and
        // "&" as "&amp;". The summary is plain text and stays as given.
        QCOMPARE(call.body, QStringLiteral("3 &lt;b&gt;new&lt;/b&gt; message(s) &amp; more"));
        QCOMPARE(call.actions.value(0), QStringLiteral("default"));
        // Actions are a flat list of key and label pairs, so two entries are one action, whose key
        // is "default".
        QCOMPARE(call.actions.size(), 2);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("pelto"));
        // In milliseconds: 10 seconds.
        QCOMPARE(call.timeout, 10000);
    }

    // Only a click on our own balloon, reported by the service itself, brings
    // the window back.
    void balloonClickRestoresTheWindow()
    {
        PeltoSettings settings;
        QWidget window;
        QWidget screen;
        // Handed to the tray below; the pointer is kept to read what the icon was asked to show,
        // and the test does not delete it.
        auto *port = new FakeTrayPort;
        PeltoTray tray(settings, port, new PeltoDesktopNotifier, &window);
        // The tray just asks for the restore; this lambda carries it out, as the owner of the
        // screen would.
        connect(&tray, &PeltoTray::restoreRequested, &screen, [&] { tray.restoreWindow(&screen); });
        tray.showIcon();
        tray.hideWindow(&screen);
        SignalCounter seen;
        // The empty service name accepts any sender, and the connection is the program's own
        // default one. A signal from the stranger is therefore counted although the tray must
        // ignore it.
        QVERIFY(QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("ActionInvoked"), &seen,
                                                      SLOT(onActionInvoked(uint, QString))));

        tray.showNewMessages(QStringLiteral("Ann"), 2);
        QTRY_COMPARE(notifications.calls.size(), 1);
        QCOMPARE(notifications.calls.first().summary, QStringLiteral("Ann"));
        QCOMPARE(notifications.calls.first().body, QStringLiteral("2 new message(s) waiting"));
        const uint id = notifications.calls.first().id;

        // The service's messages arrive in order: once this one is seen, the
        // notifier holds the answer with the balloon's id.
        sendActionInvoked(standInSession(), id + 1000, QStringLiteral("default"));
        // With id 100, this answer named 1100, which belongs to no balloon. The next one has the
        // right id but comes from the stranger.
        QTRY_COMPARE(seen.count, 1);
        sendActionInvoked(strangerSession(), id, QStringLiteral("default"));
        QTRY_COMPARE(seen.count, 2);
        // The counter has seen both signals by now, so a hidden screen means they were refused,
        // not that they are still on their way.
        QVERIFY(!screen.isVisible());
        // The service took the balloon, so the icon must not show it a second time.
        QVERIFY(port->messages.isEmpty());

        // Right sender and right id together: the one case that restores the window.
        sendActionInvoked(standInSession(), id, QStringLiteral("default"));
        QTRY_VERIFY(screen.isVisible());
        QVERIFY(tray.minimiseAction()->isEnabled());
        QVERIFY(!tray.restoreAction()->isEnabled());
        QDBusConnection::sessionBus().disconnect(QString(), QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("ActionInvoked"), &seen,
                                                 SLOT(onActionInvoked(uint, QString)));
    }

    // Where no notification service answers, the icon shows the balloon.
    void balloonFallsBackToTheIcon()
    {
        PeltoSettings settings;
        QWidget window;
        auto *port = new FakeTrayPort;
        // Nobody owns the notification service's name on the private system bus, so Notify fails
        // there and the tray has to use its port.
        PeltoTray tray(settings, port, new PeltoDesktopNotifier(QDBusConnection::systemBus()), &window);
        tray.showContactJoined();
        // The failure comes back as a D-Bus reply, so the fallback may show some time after
        // showContactJoined() has returned.
        QTRY_COMPARE(port->messages.size(), 1);
        QCOMPARE(port->messages.first().first, QStringLiteral("Your friend is on Pelto!"));
    }

    void resumeSetsTheFlag()
    {
        WindowSignals windowSignals;
        QVERIFY(!windowSignals.handle().isEmpty());
        QVERIFY(!windowSignals.isVisible());
        // The flag is static and outlives a test; taking it clears whatever was set before.
        PeltoUtil::takeResumedFromSleep();
        SignalCounter seen;
        QVERIFY(QDBusConnection::systemBus().connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"), &seen,
                                                     SLOT(onPrepareForSleep(bool))));

        sendPrepareForSleep(standInSystem(), true);    // going to sleep
        QTRY_COMPARE(seen.count, 1);
        sendPrepareForSleep(strangerSystem(), false);  // not logind
        QTRY_COMPARE(seen.count, 2);
        // Reads the flag without taking it: neither the start of a sleep nor a stranger's resume
        // may set it.
        QVERIFY(!PeltoUtil::resumedFromSleep);

        sendPrepareForSleep(standInSystem(), false);
        sendPrepareForSleep(standInSystem(), false);
        // Two signals before and two now. Waiting for both matters: a second resume arriving
        // between the two takes below would set the flag again and fail the last check.
        QTRY_COMPARE(seen.count, 4);
        QVERIFY(PeltoUtil::takeResumedFromSleep());    // two resumes, one flag
        QVERIFY(!PeltoUtil::takeResumedFromSleep());   // taking it clears it
        QDBusConnection::systemBus().disconnect(QString(), QStringLiteral("/org/freedesktop/login1"),
                                                QStringLiteral("org.freedesktop.login1.Manager"),
                                                QStringLiteral("PrepareForSleep"), &seen,
                                                SLOT(onPrepareForSleep(bool)));
    }

    void noBusLeavesTheHandleEmpty()
    {
        // No socket exists at this path, so the connection fails, but its name stays registered
        // until it is disconnected below.
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/pelto-test-bus"), QStringLiteral("no-bus"));
        QVERIFY(!none.isConnected());
        {
            // The inner block destroys this object before the connection it was given is dropped
            // by name.
            WindowSignals windowSignals(none);
            QVERIFY(windowSignals.handle().isEmpty());
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }
};

// The tests create widgets, so they need the QApplication that this macro sets up before
// initTestCase() runs.
QTEST_MAIN(tst_DesktopBus)
#include "tst_desktopbus.moc"
