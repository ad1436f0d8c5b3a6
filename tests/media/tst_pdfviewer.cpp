// The PDF viewer offscreen: a one-page document made with QPdfWriter loads in
// pdf.js, nothing but that document is reachable from the page, and logout
// closes the viewer and removes the received document.

#include "app/PeltoGlobals.h"
#include "media/DocumentViewer.h"
#include "media/PeltoPDFViewer.h"
#include "testlib/PdfViewerTestSupport.h"

#include <QApplication>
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


using PdfViewerTest::evaluate;
using PdfViewerTest::makePdf;
using PdfViewerTest::waitForDocument;

namespace {
const QString PageText = QStringLiteral("Pelto test page");
} // namespace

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
    static QString probe(QWebEnginePage *page, const QString &url);
    QTemporaryDir data;
};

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
    const QString pdf = makePdf(data.filePath(QStringLiteral("pdfdoc.pdf")), PageText);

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
    const QString pdf = makePdf(data.filePath(QStringLiteral("pdfdoc.pdf")), PageText);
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
    const QString pdf = makePdf(data.filePath(QStringLiteral("attached.pdf")), PageText);
    QPointer<PeltoPDFViewer> viewer = new PeltoPDFViewer(pdf, nullptr, false);
    viewer->show();
    QVERIFY(waitForDocument(viewer));
    viewer->close();
    QTRY_VERIFY(viewer.isNull());
    QVERIFY(QFile::exists(pdf));
}

void TestPdfViewer::leftoverRemovedAtStart()
{
    const QString pdf = makePdf(data.filePath(DocumentViewer::receivedDocumentName), PageText);
    const QString other = makePdf(data.filePath(QStringLiteral("other.pdf")), PageText);
    DocumentViewer::removeLeftoverDocument();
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
