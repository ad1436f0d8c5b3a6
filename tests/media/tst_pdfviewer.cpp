// The PDF viewer offscreen: a one-page document made with QPdfWriter loads in
// pdf.js, nothing but that document is reachable from the page, and logout
// closes the viewer and removes the received document.

#include "app/PeltoGlobals.h"
#include "media/PeltoPDFViewer.h"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QWebEnginePage>
#include <QtTest>

// Stands in for the main window: only its logout signal matters here.
class LogoutSource : public QObject
{
    Q_OBJECT
signals:
    void loggingout();
};

class TestPdfViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheDocumentAndNothingElse();
    void logoutClosesAndRemovesDocument();
    void attachedDocumentStays();
    void leftoverRemovedAtStart();
    void cleanup();

private:
    static QString makePdf(const QString &path);
    static QVariant evaluate(QWebEnginePage *page, const QString &script);
    static QString probe(QWebEnginePage *page, const QString &url);
    static bool waitForDocument(PeltoPDFViewer *viewer);
    QTemporaryDir data;
};

QString TestPdfViewer::makePdf(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    painter.fillRect(QRect(200, 200, 800, 400), Qt::darkCyan);
    QFont font = painter.font();
    font.setPointSize(24);
    painter.setFont(font);
    painter.drawText(QRect(200, 700, 2000, 800), Qt::AlignLeft, QStringLiteral("Pelto test page"));
    return path;
}

QVariant TestPdfViewer::evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("timeout");
    return result;
}

// Asks the page to read an address; "refused" unless the read succeeds.
QString TestPdfViewer::probe(QWebEnginePage *page, const QString &url)
{
    // The way pdf.js itself reads its document.
    evaluate(page, QStringLiteral("window.peltoProbe = 'pending';"
                                  "(function () { const r = new XMLHttpRequest();"
                                  "  try { r.open('GET', '%1'); } catch (e) { window.peltoProbe = 'refused'; return; }"
                                  "  r.onload = () => { window.peltoProbe = r.status === 200 ? 'read:' + r.responseText"
                                  "                                                          : 'refused'; };"
                                  "  r.onerror = () => { window.peltoProbe = 'refused'; };"
                                  "  r.send(); })();")
                       .arg(url));
    QString state;
    QTest::qWaitFor([&] {
        state = evaluate(page, QStringLiteral("window.peltoProbe")).toString();
        return state != QLatin1String("pending");
    }, 10000);
    return state;
}

bool TestPdfViewer::waitForDocument(PeltoPDFViewer *viewer)
{
    const bool ok = QTest::qWaitFor([&] {
        return evaluate(viewer->page(), QStringLiteral("window.PDFViewerApplication && "
                                                       "PDFViewerApplication.pdfDocument ? "
                                                       "PDFViewerApplication.pagesCount : 0"))
                   .toInt() == 1;
    }, 30000);
    if (!ok) {
        qWarning() << "viewer error:" << evaluate(viewer->page(), QStringLiteral(
            "(document.getElementById('errorMessage') || {}).textContent + ' / ' + "
            "(document.getElementById('errorMoreInfo') || {}).value"));
    }
    return ok;
}

void TestPdfViewer::initTestCase()
{
    QVERIFY(data.isValid());
    dataDirectory = data.path();
}

void TestPdfViewer::showsTheDocumentAndNothingElse()
{
    const QString secret = data.filePath(QStringLiteral("secret.txt"));
    QFile f(secret);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not for the page");
    f.close();
    const QString pdf = makePdf(data.filePath(QStringLiteral("pdfdoc.pdf")));

    auto *viewer = new PeltoPDFViewer(pdf, nullptr, true);
    QPointer<PeltoPDFViewer> alive(viewer);
    QSignalSpy loaded(viewer, &QWebEngineView::loadFinished);
    viewer->resize(700, 800);
    viewer->show();
    QVERIFY(viewer->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 30000);
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(waitForDocument(viewer));
    QCOMPARE(evaluate(viewer->page(), QStringLiteral("document.querySelectorAll('.page canvas').length > 0 "
                                                     "|| document.querySelectorAll('.page').length")).toBool(),
             true);
    // Nothing on disk, in the network or among the program's other resources.
    QCOMPARE(probe(viewer->page(), QUrl::fromLocalFile(secret).toString()), QStringLiteral("refused"));
    QCOMPARE(probe(viewer->page(), QStringLiteral("http://127.0.0.1:9/")), QStringLiteral("refused"));
    QCOMPARE(probe(viewer->page(), QStringLiteral("pelto-pdf://viewer/document/1-x.pdf")), QStringLiteral("refused"));
    QCOMPARE(probe(viewer->page(), QStringLiteral("pelto-pdf://viewer/qt-project.org/qmime/freedesktop.org.xml")),
             QStringLiteral("refused"));
    QCOMPARE(probe(viewer->page(), QStringLiteral("qrc:/qt-project.org/qmime/freedesktop.org.xml")),
             QStringLiteral("refused"));
    QVERIFY(probe(viewer->page(), QStringLiteral("pelto-pdf://viewer/res/res/viewer.css")).startsWith(QLatin1String("read:")));
    // No code made from strings.
    QCOMPARE(evaluate(viewer->page(), QStringLiteral("(function(){ try { return String(eval('1+1')); }"
                                                     " catch (e) { return 'blocked'; } })()")).toString(),
             QStringLiteral("blocked"));

    QTest::qWait(300);
    const QString renders = qEnvironmentVariable("PELTO_BUILD_DIR") + QStringLiteral("/renders/1x");
    QDir().mkpath(renders);
    viewer->grab().save(renders + QStringLiteral("/PeltoPDFViewer.png"));
    viewer->close();
    QTRY_VERIFY(alive.isNull());
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(QFile::exists(secret));
}

void TestPdfViewer::logoutClosesAndRemovesDocument()
{
    const QString pdf = makePdf(data.filePath(QStringLiteral("pdfdoc.pdf")));
    LogoutSource mainWindow;
    QPointer<PeltoPDFViewer> viewer = new PeltoPDFViewer(pdf, &mainWindow, true);
    viewer->show();
    QVERIFY(waitForDocument(viewer));
    emit mainWindow.loggingout();
    QTRY_VERIFY(viewer.isNull());
    QVERIFY(!QFile::exists(pdf));
}

void TestPdfViewer::attachedDocumentStays()
{
    const QString pdf = makePdf(data.filePath(QStringLiteral("attached.pdf")));
    QPointer<PeltoPDFViewer> viewer = new PeltoPDFViewer(pdf, nullptr, false);
    viewer->show();
    QVERIFY(waitForDocument(viewer));
    viewer->close();
    QTRY_VERIFY(viewer.isNull());
    QVERIFY(QFile::exists(pdf));
}

void TestPdfViewer::leftoverRemovedAtStart()
{
    const QString pdf = makePdf(data.filePath(PeltoPDFViewer::receivedDocumentName));
    const QString other = makePdf(data.filePath(QStringLiteral("other.pdf")));
    PeltoPDFViewer::removeLeftoverDocument();
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(QFile::exists(other));
}

void TestPdfViewer::cleanup()
{
    // A failed step leaves its viewer open; pages go before their profile.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<PeltoPDFViewer *>(w))
            delete w;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPdfViewer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pdfviewer.moc"
