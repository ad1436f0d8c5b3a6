// The tray icon through a port the test plays (a headless session has no
// tray): the menu and its two exclusive actions, hiding and restoring a
// screen, closing to the tray only where a tray exists, the balloons and
// sounds the settings allow, and the sound files themselves.

#include "RecordingSoundPort.h"
#include "FakeTrayPort.h"

#include "mainwindow/PeltoSettings.h"
#include "mainwindow/PeltoSounds.h"
#include "mainwindow/PeltoTray.h"
#include "mainwindow/SoundPort.h"
#include "mainwindow/SystemTrayContextMenu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <memory>


// Tests PeltoTray against a FakeTrayPort, and PeltoSounds against a port that records what was
// played. The fixture is rebuilt around each test and data row: init() clears the settings, builds
// the tray over the fake port and connects its two requests back to hideWindow() and
// restoreWindow(), as a main window would. Tests then act from either end, triggering menu actions
// or playing clicks on the port, and read the result from the screen widget, the action states or
// what the port recorded. The data-driven tests write a row's settings over the defaults before
// asking for a balloon or a sound. One test uses the real port instead, and the last reads the WAV
// headers directly.
class tst_Tray : public QObject
{
    Q_OBJECT

    std::unique_ptr<PeltoSettings> settings;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> screen;
    std::unique_ptr<PeltoTray> tray;
    // Passed to the tray in init() and not deleted by this class. It is replaced for each test, so
    // a copy of the pointer must not be kept from one test to the next.
    FakeTrayPort *port = nullptr;

    // The two actions must be opposites, so one flag describes both. A failing QCOMPARE returns
    // from this helper only: the test is marked as failed, but the calling slot carries on with
    // its next line.
    void checkActions(bool minimiseEnabled)
    {
        QCOMPARE(tray->minimiseAction()->isEnabled(), minimiseEnabled);
        QCOMPARE(tray->restoreAction()->isEnabled(), !minimiseEnabled);
    }

    // Writes only the keys in the row. Since init() has cleared the settings, an empty map means
    // that the defaults are under test.
    void applySettings(const QVariantMap &values)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            settings->setValue(it.key(), it.value());
    }

private slots:
    void initTestCase()
    {
        // This slot runs once, ahead of the first init(), so the name is set before any
        // PeltoSettings is created and cleared.
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        // Registers the compiled-in resources explicitly. A linker may drop their automatic
        // registration when they sit in a static library, and the ":/audio" paths would then not
        // open.
        Q_INIT_RESOURCE(pelto);
    }

    void init()
    {
        settings = std::make_unique<PeltoSettings>();
        // Without this, values written by one data row would carry over into the next and the
        // "defaults" rows would depend on test order.
        settings->clear();
        window = std::make_unique<QWidget>();
        // The screen is created hidden and stays so until a test shows it or the tray restores it.
        screen = std::make_unique<QWidget>();
        screen->resize(300, 200);
        port = new FakeTrayPort;
        tray = std::make_unique<PeltoTray>(*settings, port, nullptr, window.get());
        // The main window's slots, as it wires them.
        connect(tray.get(), &PeltoTray::minimiseRequested, this, [this] { tray->hideWindow(screen.get()); });
        // The lambdas capture the fixture and look up tray and screen when the signal arrives, so
        // both must still exist at that moment.
        connect(tray.get(), &PeltoTray::restoreRequested, this, [this] { tray->restoreWindow(screen.get()); });
        tray->showIcon();
    }

    void cleanup()
    {
        // The tray goes first because it was built with the settings and the window; both must
        // outlive it.
        tray.reset();
        screen.reset();
        window.reset();
        settings.reset();
    }

    void iconShownWithItsMenu()
    {
        QVERIFY(port->visible);
        QCOMPARE(port->menu, tray->trayMenu());
        QVERIFY(!port->icon.isNull());
        const QList<QAction *> actions = tray->trayMenu()->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions.at(0), tray->minimiseAction());
        QCOMPARE(actions.at(1), tray->restoreAction());
        QVERIFY(actions.at(2)->isSeparator());
        QCOMPARE(actions.at(3), tray->quitAction());
        // Minimise is enabled although the screen has not been shown: the actions follow what the
        // tray was told, not the widget's visibility.
        checkActions(true);
    }

    void minimiseAndRestoreNeverBothEnabled()
    {
        screen->show();
        tray->minimiseAction()->trigger();
        QVERIFY(!screen->isVisible());
        checkActions(false);
        tray->minimiseAction()->trigger();   // disabled: nothing happens
        checkActions(false);
        tray->restoreAction()->trigger();
        QVERIFY(screen->isVisible());
        checkActions(true);
        // The screen is still visible here, so the change in the actions can come only from the
        // argument.
        tray->updateTrayActions(false);      // the screen reports it was minimised
        checkActions(false);
    }

    void restoreBringsAMinimisedScreenBack()
    {
        screen->showMinimized();
        // Window state can change asynchronously through the window system, so the test polls here
        // and again after the restore.
        QTRY_VERIFY(screen->isMinimized());
        tray->updateTrayActions(false);
        tray->restoreAction()->trigger();
        QTRY_VERIFY(!screen->isMinimized());
        QVERIFY(screen->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), screen.get());
        checkActions(true);
    }

    void quitActionAsksToQuit()
    {
        // The spy counts only signals emitted after its construction, so it must exist before the
        // trigger.
        QSignalSpy quit(tray.get(), &PeltoTray::quitRequested);
        tray->quitAction()->trigger();
        QCOMPARE(quit.count(), 1);
    }

    void clickOpensTheMenuCentredOnThePointer()
    {
        const QPoint click(400, 300);
        // The pointer is placed before the click because the menu is expected to centre on it.
        QCursor::setPos(click);
        port->click(QSystemTrayIcon::Context);
        QVERIFY(!tray->trayMenu()->isVisible());
        port->click(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(tray->trayMenu()->isVisible());
        const QRect shown = tray->trayMenu()->geometry();
        // One pixel of slack covers integer rounding: a menu 200 wide with its left edge at 300
        // ends at 499, and QRect gives its centre as 399, not 400.
        QVERIFY2(qAbs(shown.center().x() - click.x()) <= 1 && qAbs(shown.center().y() - click.y()) <= 1,
                 qPrintable(QStringLiteral("menu centre %1,%2").arg(shown.center().x()).arg(shown.center().y())));
        // The pointer does not really move away; sending the menu a Leave event directly is enough
        // to make it close.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(tray->trayMenu(), &leave);
        QTRY_VERIFY(!tray->trayMenu()->isVisible());
    }

    // Closing a window hides it to the tray only when the desktop has a tray
    // to bring it back from.
    void hidesToTrayOnlyWithATray_data()
    {
        QTest::addColumn<bool>("iconVisible");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("hides");
        QTest::newRow("icon and tray") << true << true << true;
        QTest::newRow("no tray on this desktop") << true << false << false;
        QTest::newRow("icon hidden") << false << true << false;
    }

    void hidesToTrayOnlyWithATray()
    {
        QFETCH(bool, iconVisible);
        QFETCH(bool, trayAvailable);
        QFETCH(bool, hides);
        // Overrides the state that showIcon() left on the fake port. Hiding needs both flags: a
        // visible icon on a desktop without a tray is not enough.
        port->visible = iconVisible;
        port->trayAvailable = trayAvailable;
        QCOMPARE(tray->hidesToTray(), hides);
    }

    // The real icon in a session without a tray: shown or not, closing a
    // window must not hide it where nothing could bring it back.
    void realIconWithoutATrayNeverHides()
    {
        // Declared before the tray so that it is destroyed after it.
        QWidget owner;
        auto *real = new QtTrayPort;
        PeltoTray withRealIcon(*settings, real, nullptr, &owner);
        withRealIcon.showIcon();
        // Checks the precondition of this test: on a desktop that does have a tray it stops here
        // with a failure.
        QVERIFY(!real->isSystemTrayAvailable());
        QVERIFY(!withRealIcon.hidesToTray());
    }

    void balloonClickRestores()
    {
        // Called directly, not through the menu action. The screen was never shown, so its being
        // visible afterwards is the work of the balloon click.
        tray->hideWindow(screen.get());
        port->clickBalloon();
        QVERIFY(screen->isVisible());
        checkActions(true);
    }

    void balloonsFollowTheSettings_data()
    {
        QTest::addColumn<QVariantMap>("values");
        // An empty title in a row means that no balloon may appear.
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString joined = QStringLiteral("Your friend is on Pelto!");
        QTest::newRow("joined, defaults") << QVariantMap() << "joined" << joined << "";
        QTest::newRow("joined, balloons off") << QVariantMap{{"tray", false}} << "joined" << "" << "";
        QTest::newRow("joined, traycontact off") << QVariantMap{{"traycontact", false}} << "joined" << "" << "";
        QTest::newRow("messages, defaults") << QVariantMap() << "messages" << "Ann" << "3 new message(s) waiting";
        QTest::newRow("messages, trayconvos off") << QVariantMap{{"trayconvos", false}} << "messages" << "" << "";
        QTest::newRow("messages, balloons off") << QVariantMap{{"tray", false}} << "messages" << "" << "";
        QTest::newRow("network, defaults (on screen)") << QVariantMap() << "network" << "" << "";
        QTest::newRow("network, traynetwork on") << QVariantMap{{"traynetwork", true}} << "network"
                                                 << "Send error" << "No connection";
        // This notice appears even with "tray" off, unlike the joined and messages balloons.
        QTest::newRow("password update") << QVariantMap{{"tray", false}} << "password" << "Pelto"
                                         << "Please update your password on this computer";
    }

    void balloonsFollowTheSettings()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QString, notice);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // The tray already exists at this point, so the rows also show that it honours settings
        // changed after its construction.
        applySettings(values);
        // Any name not matched here falls through to the password notice, so a new kind of row
        // needs its own branch. For a network error the return value must also say whether a
        // balloon was shown: true for "Send error", false when the title is empty.
        if (notice == QLatin1String("joined"))
            tray->showContactJoined();
        else if (notice == QLatin1String("messages"))
            tray->showNewMessages(QStringLiteral("Ann"), 3);
        else if (notice == QLatin1String("network"))
            QCOMPARE(tray->showNetworkError(QStringLiteral("Send error"), QStringLiteral("No connection")),
                     !title.isEmpty());
        else
            tray->showPasswordUpdate();
        if (title.isEmpty()) {
            QVERIFY(port->messages.isEmpty());
        } else {
            QCOMPARE(port->messages.size(), 1);
            QCOMPARE(port->messages.first().first, title);
            QCOMPARE(port->messages.first().second, text);
        }
    }

    void soundsFollowTheSettings_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("played");
        const QString incoming = QStringLiteral(":/audio/pelto_incoming.wav");
        const QString destruct = QStringLiteral(":/audio/pelto_destruct.wav");
        const QString outgoing = QStringLiteral(":/audio/pelto_outgoing.wav");
        QTest::newRow("incoming, defaults") << QVariantMap() << "incoming" << "";
        QTest::newRow("incoming on") << QVariantMap{{"audioincoming", true}} << "incoming" << incoming;
        // "sent" passes false to playIncomingSound(), which must stay silent although the setting
        // is on.
        QTest::newRow("incoming on, outgoing message") << QVariantMap{{"audioincoming", true}} << "sent" << "";
        QTest::newRow("incoming on, sounds off") << QVariantMap{{"audioincoming", true}, {"audio", false}}
                                                 << "incoming" << "";
        QTest::newRow("destruct, defaults") << QVariantMap() << "destruct" << "";
        QTest::newRow("destruct on") << QVariantMap{{"audiodestruct", true}} << "destruct" << destruct;
        QTest::newRow("destruct on, sounds off") << QVariantMap{{"audiodestruct", true}, {"audio", false}}
                                                 << "destruct" << "";
        QTest::newRow("contact, defaults") << QVariantMap() << "contact" << "";
        // The contact sound ignores the general "audio" switch, whereas the incoming, destruct and
        // new-message sounds obey it.
        QTest::newRow("contact on, sounds off") << QVariantMap{{"audiocontact", true}, {"audio", false}}
                                                << "contact" << outgoing;
        QTest::newRow("new messages, defaults") << QVariantMap() << "newmessages" << incoming;
        QTest::newRow("new messages, open conversation") << QVariantMap() << "newmessages-open" << "";
        QTest::newRow("new messages, audioconvo off") << QVariantMap{{"audioconvo", false}} << "newmessages" << "";
        QTest::newRow("new messages, sounds off") << QVariantMap{{"audio", false}} << "newmessages" << "";
    }

    void soundsFollowTheSettings()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QString, event);
        QFETCH(QString, played);
        applySettings(values);
        // The recorder is given this list's address, so the list is declared before the sounds
        // object and outlives it.
        QStringList heard;
        PeltoSounds sounds(*settings, new RecordingSoundPort(&heard));
        if (event == QLatin1String("incoming") || event == QLatin1String("sent"))
            sounds.playIncomingSound(event == QLatin1String("incoming"));
        else if (event == QLatin1String("destruct"))
            sounds.playDestructSound();
        else if (event == QLatin1String("contact"))
            sounds.playContactSound();
        else
            sounds.playNewMessagesSound(event == QLatin1String("newmessages-open"));
        // An empty name becomes an empty list; a list holding one empty string would have size 1
        // and never match silence.
        QCOMPARE(heard, played.isEmpty() ? QStringList() : QStringList{played});
    }

    // Each built-in sound is a short PCM WAV that QSound can play.
    void soundFilesAreShortWaves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("incoming") << "incoming";
        QTest::newRow("destruct") << "destruct";
        QTest::newRow("outgoing") << "outgoing";
    }

    void soundFilesAreShortWaves()
    {
        QFETCH(QString, name);
        QFile file(PeltoSounds::soundFile(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray wav = file.readAll();
        // Comes before the header reads: the furthest of them takes four bytes at offset 40, which
        // a shorter file would not contain.
        QVERIFY(wav.size() > 44);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1));   // PCM
        const quint32 byteRate = qFromLittleEndian<quint32>(wav.constData() + 28);
        const quint32 dataBytes = qFromLittleEndian<quint32>(wav.constData() + 40);
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        // The samples must fill the rest of the file exactly, so an extra chunk after the data
        // fails here.
        QCOMPARE(int(dataBytes), wav.size() - 44);
        // Byte rate is bytes per second: at 44100, for example, 22050 bytes of data last half a
        // second.
        QVERIFY(dataBytes > 0 && dataBytes < byteRate);   // under one second
    }
};

// Creates the QApplication that the widgets need, then runs the private slots.
QTEST_MAIN(tst_Tray)
#include "tst_tray.moc"
