// Static plugins at start-up: only the last one counts, and its style sheet
// and translations join the program's own.

#include "app/PeltoCorePlugin.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoStartup.h"
#include "app/PeltoStatus.h"
#include "TestCorePluginLast.h"

#include <QFile>
#include <QPluginLoader>
#include <QTranslator>
#include <QtTest>

Q_IMPORT_PLUGIN(TestCorePluginFirst)
Q_IMPORT_PLUGIN(TestCorePluginLast)

extern const QT_PREPEND_NAMESPACE(QStaticPlugin) qt_static_plugin_TestOtherPlugin();

class TestStartupPlugins : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(pelto);
        Q_INIT_RESOURCE(startupplugin);
    }

    void lastPluginIsTaken()
    {
        QCOMPARE(QPluginLoader::staticInstances().size(), 2);
        QObject *object = nullptr;
        PeltoCorePlugin *core = PeltoStartup::corePlugin(&object);
        QVERIFY(core);
        QVERIFY(qobject_cast<TestCorePluginLast *>(object));
        QCOMPARE(object, QPluginLoader::staticInstances().last());
        core->initialize();
        QCOMPARE(core->applicationName, QString("Kettu"));
        QCOMPARE(core->organizationName, QString("Kettu Oy"));
    }

    void pluginStyleSheetIsAppended()
    {
        QFile own(":/qss/peltoStyle");
        QVERIFY(own.open(QIODevice::ReadOnly));
        QFile plugin(":/plugin/style.qss");
        QVERIFY(plugin.open(QIODevice::ReadOnly));
        QString text;
        QVERIFY(PeltoStartup::styleSheet(true, &text));
        QCOMPARE(text, QString::fromLatin1(own.readAll()) + "\n" + QString::fromLatin1(plugin.readAll()));
        // Without a plugin the plugin's file is not looked at.
        QVERIFY(PeltoStartup::styleSheet(false, &text));
        QVERIFY(!text.contains("#123456"));
    }

    void translatorsForSystemLocale()
    {
        // This test runs under a German system locale; the plugin carries
        // only an "en_US" translation, which is taken instead.
        QCOMPARE(QLocale::system().name(), QString("de_DE"));
        QTranslator app;
        QTranslator plugin;
        PeltoStartup::installTranslators(&app, &plugin, true);
        QVERIFY(!app.isEmpty());
        QVERIFY(!plugin.isEmpty());
        QCOMPARE(QCoreApplication::translate("TestPlugin", "greeting"), QString("Hello from the plugin"));
        localizedStrings.translate();
        QCOMPARE(localizedStrings.day, QString("Tag"));
        QCOMPARE(localizedStrings.today, QString("Heute"));
        // The code tables follow the translators installed before first use.
        QCOMPARE(PeltoStatus(2).apiCodeText("bob"), QString::fromUtf8("bob ist keine gültige Pelto-ID."));
        QCOMPARE(PeltoStatus(-7).statusText(), QString::fromUtf8("Anmeldefehler – falsches Passwort"));
        QCOMPARE(PeltoStatus(5).statusText(), QString("Unbekannter Fehler 5"));
        QCoreApplication::removeTranslator(&plugin);
        QCoreApplication::removeTranslator(&app);
        localizedStrings.translate();
        QCOMPARE(localizedStrings.day, QString("day"));
    }

    void withoutPluginNoPluginTranslator()
    {
        QTranslator app;
        QTranslator plugin;
        PeltoStartup::installTranslators(&app, &plugin, false);
        QVERIFY(plugin.isEmpty());
        QCOMPARE(QCoreApplication::translate("TestPlugin", "greeting"), QString("greeting"));
        QCoreApplication::removeTranslator(&app);
    }

    // Last: it adds a plugin for the rest of the run.
    void lastPluginNotCoreMeansNoPlugin()
    {
        qRegisterStaticPluginFunction(qt_static_plugin_TestOtherPlugin());
        QCOMPARE(QPluginLoader::staticInstances().size(), 3);
        QObject *object = this;
        QVERIFY(!PeltoStartup::corePlugin(&object));
        QVERIFY(!object);
    }
};

QTEST_MAIN(TestStartupPlugins)
#include "tst_startupplugins.moc"
