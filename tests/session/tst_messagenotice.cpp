// The desktop notice of new messages, end to end: the real main window
// (account B, logged in through the loopback server) on a private session
// bus where a stand-in for the desktop's notification service records every
// balloon, and account A as a second program (pelto-script with a HOME of its
// own). A message from A arrives at B's check while B's window is away in
// the tray; the service is told "1 new message(s) waiting" under A's name.
//
// Built for ThreadSanitizer (PELTO_NOTICES_WITHOUT_BUS) the program has no
// bus at all: libdbus, not built for the sanitizer, reports lock-order
// inversions inside itself on Qt D-Bus's thread. The window's notifier then
// hands each balloon on to the tray icon (notShown), and the test records
// that; every other build takes the bus.

#include "ScriptPeer.h"

#include "testlib/TestBusDaemon.h"

#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "mainwindow/PeltoDesktopNotifier.h"
#include "mainwindow/PeltoTray.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageMember.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"
#include "forms/ui_ScrSession.h"

#include <QDBusConnection>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString PeerId = QStringLiteral("anotice1");
const QString PeerPassword = QStringLiteral("Peer pass 2");
#ifndef PELTO_NOTICES_WITHOUT_BUS
const QString StandInConnection = QStringLiteral("notifications-standin");
#endif
} // namespace

struct Notice
{
    QString summary, body;
};

// Stands in for the desktop's notification service: records every Notify.
class NotificationsStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationsStandIn(QList<Notice> &calls) : calls(calls) {}
    QList<Notice> &calls;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(app)
        Q_UNUSED(replaces)
        Q_UNUSED(icon)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        Q_UNUSED(timeout)
        calls.append({summary, body});
        return uint(calls.size());
    }
};

class tst_MessageNotice : public QObject
{
    Q_OBJECT

    // Every balloon the window gave, in order.
    QList<Notice> notices;
#ifndef PELTO_NOTICES_WITHOUT_BUS
    TestBusDaemon bus;
    NotificationsStandIn notifications{notices};
#endif
    SessionWindowFixture fixture;
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;

    ScrSession *screen() { return fixture.session(); }
    Ui_ScrSession *ui() { return screen()->form(); }
    ScriptPeer::Run lastRun;

    // A logs in and sends the text to B (finding the conversation first).
    bool peerSends(const QString &text, bool findFirst)
    {
        QString lines = QStringLiteral("set $userid %1\nset $password \"%2\"\nlogin\nTEST login of A\n")
                            .arg(PeerId, PeerPassword);
        if (findFirst)
            lines += QStringLiteral("validate %1\nTEST validate B\n").arg(fixture.userId());
        lines += QStringLiteral("findconvo\nadduser %1\nfind\nTEST find\nmsgtext %2\nnewmsg\nTEST newmsg\n"
                                "send\nTEST send\nlogout\n")
                     .arg(fixture.userId(), text);
        lastRun = peer->run(lines);
        return lastRun.allPassed(findFirst ? 5 : 4);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        // Before the main window's first use of the buses.
#ifdef PELTO_NOTICES_WITHOUT_BUS
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:");
#else
        QVERIFY(bus.start());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
        QDBusConnection standIn = QDBusConnection::connectToBus(bus.address(), StandInConnection);
        QVERIFY(standIn.isConnected());
        QVERIFY(standIn.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(standIn.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots));
#endif
        QVERIFY2(fixture.setUp(QStringLiteral("bnotice1"), QStringLiteral("B pass word 2")),
                 qPrintable(fixture.failure()));
#ifdef PELTO_NOTICES_WITHOUT_BUS
        // What the notifier hands the tray icon when no service takes a balloon.
        auto *notifier = fixture.window()->trayIcon()->findChild<PeltoDesktopNotifier *>();
        QVERIFY(notifier);
        connect(notifier, &PeltoDesktopNotifier::notShown, this,
                [this](const QString &title, const QString &text) { notices.append({title, text}); });
#endif
        peer = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/peer"), fixture.server());
        const ScriptPeer::Run registered = peer->registerAccount(PeerId, PeerPassword);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
    }

    void cleanupTestCase()
    {
        // The last check may still be storing messages: the session ends
        // after it, through the window's own logout.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.window()->receiving, 30000);
        if (fixture.window()->loggedIn)
            fixture.window()->logout(true, PeltoUtil::LogoffUser);
        fixture.tearDown();
#ifndef PELTO_NOTICES_WITHOUT_BUS
        QDBusConnection::disconnectFromBus(StandInConnection);
#endif
    }

    // A's first message opens the conversation on B (a row that comes with
    // its count says nothing); B reads it and puts the window away to the
    // tray. A's next message is announced on the desktop under A's name.
    void newMessageWhileTheWindowIsAway()
    {
        QVERIFY2(peerSends(QStringLiteral("a first word"), true), qPrintable(lastRun.report()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!screen()->convoDelegate()->boundList)
                    screen()->setConvoList(PeltoCore::PeltoConvo::convoList());
                fixture.window()->refreshStart();
                return ui()->lvConvos->count() >= 1;
            },
            30000));
        QListWidgetItem *item = ui()->lvConvos->item(0);
        auto *convo = static_cast<PeltoCore::PeltoConvo *>(static_cast<ConvoMember *>(item)->object);
        screen()->onConvoClicked(item);
        QTRY_VERIFY_WITH_TIMEOUT(ui()->lvMessages->count() >= 1, 20000);
        auto *row = dynamic_cast<MessageMember *>(ui()->lvMessages->item(ui()->lvMessages->count() - 1));
        QVERIFY(row && row->message());
        screen()->onMessageClicked(row);
        QTRY_COMPARE_WITH_TIMEOUT(convo->unreadMessages, 0, 10000);

        fixture.window()->trayHide();
        QTRY_VERIFY(!fixture.window()->isVisible());
        notices.clear();
        QVERIFY2(peerSends(QStringLiteral("a second word"), false), qPrintable(lastRun.report()));
        // B's checks go on while the window is away.
        QVERIFY(QTest::qWaitFor(
            [&] {
                fixture.window()->refreshStart();
                return !notices.isEmpty();
            },
            120000));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().summary, PeerId);
        QCOMPARE(notices.first().body, QStringLiteral("1 new message(s) waiting"));
        fixture.window()->trayShow();
    }
};

QTEST_MAIN(tst_MessageNotice)
#include "tst_messagenotice.moc"
