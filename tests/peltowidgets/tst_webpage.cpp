#include "peltowidgets/PeltoWebPage.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList seenMessages;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    seenMessages << text;
    if (previousHandler)
        previousHandler(type, context, text);
}

// Loads a page whose script writes an error to the console and returns
// whether the marker reached the program's log.
bool consoleReachesLog(QWebEnginePage &page, const QString &marker)
{
    seenMessages.clear();
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.setHtml(QStringLiteral("<html><body><script>console.error('%1');</script></body></html>").arg(marker));
    if (!loaded.wait(20000))
        return false;
    bool done = false;
    page.runJavaScript(QStringLiteral("console.error('%1'); 1").arg(marker), [&done](const QVariant &) { done = true; });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 20000)
        QTest::qWait(10);
    QCoreApplication::processEvents();
    for (const QString &m : seenMessages)
        if (m.contains(marker))
            return true;
    return false;
}

} // namespace

class TestWebPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(recordMessage); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // A plain page logs console errors; ours drops them. The plain page runs
    // first so the test proves the marker would otherwise be seen.
    void consoleOutputIsDropped()
    {
        QWebEnginePage plain;
        QVERIFY(consoleReachesLog(plain, QStringLiteral("plain-page-marker")));

        PeltoWebPage ours;
        QVERIFY(!consoleReachesLog(ours, QStringLiteral("pelto-page-marker")));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWebPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webpage.moc"
