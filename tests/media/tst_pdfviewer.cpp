// The PDF viewer offscreen: a one-page document made with QPdfWriter loads in
// pdf.js, nothing but that document is reachable from the page, every picture
// of its style sheet is there and its buttons show them, and logout closes the
// viewer and removes the received document.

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
    void everyStylePictureLoads();
    void menusShowPictures();
    void logoutClosesAndRemovesDocument();
    void attachedDocumentStays();
    void leftoverRemovedAtStart();
    void lateAnswerReachesNoLaterCall();
    void cleanup();

private:
    static QVariant evaluateOnce(QWebEnginePage *page, const QString &script, int timeoutMs);
    static QString probe(QWebEnginePage *page, const QString &url);
    static QStringList blankButtons(PeltoPDFViewer *viewer, const QImage &shot, const QString &selector,
                                    int *shown);
    static PeltoPDFViewer *openViewer(const QString &pdf, const QSize &size);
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

// The shown buttons under `selector` whose picture box in `shot` holds no
// drawing; `shown` tells how many buttons were looked at.
QStringList TestPdfViewer::blankButtons(PeltoPDFViewer *viewer, const QImage &shot, const QString &selector,
                                        int *shown)
{
    // Where each button draws its picture (its ::before box), in page pixels.
    const QVariantList boxes = evaluate(viewer->page(), QStringLiteral(
        "Array.from(document.querySelectorAll('%1'))"
        "  .filter(e => e.offsetParent !== null && e.getBoundingClientRect().width > 0)"
        "  .map(e => { const r = e.getBoundingClientRect(); const b = getComputedStyle(e, '::before');"
        "    return { name: e.id, x: r.left + e.clientLeft + parseFloat(b.left),"
        "             y: r.top + e.clientTop + parseFloat(b.top),"
        "             w: parseFloat(b.width), h: parseFloat(b.height) }; })").arg(selector)).toList();
    const double scale = shot.width() / evaluate(viewer->page(), QStringLiteral("window.innerWidth")).toDouble();
    *shown = boxes.size();
    QStringList blank;
    for (const QVariant &item : boxes) {
        const QVariantMap box = item.toMap();
        const QRect area(qRound(box.value(QStringLiteral("x")).toDouble() * scale),
                         qRound(box.value(QStringLiteral("y")).toDouble() * scale),
                         qRound(box.value(QStringLiteral("w")).toDouble() * scale),
                         qRound(box.value(QStringLiteral("h")).toDouble() * scale));
        if (area.width() < 8 || !shot.rect().contains(area.adjusted(-3, 0, 0, 0))) {
            blank << box.value(QStringLiteral("name")).toString();
            continue;
        }
        // The button's own background, just beside the picture.
        const int background = qGray(shot.pixel(area.left() - 3, area.center().y()));
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qAbs(qGray(shot.pixel(x, y)) - background) > 50)
                    ++ink;
            }
        }
        if (ink < 6)
            blank << box.value(QStringLiteral("name")).toString();
    }
    return blank;
}

PeltoPDFViewer *TestPdfViewer::openViewer(const QString &pdf, const QSize &size)
{
    auto *viewer = new PeltoPDFViewer(pdf, nullptr, false);
    viewer->resize(size);
    viewer->show();
    return viewer;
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
    const QImage shot = viewer->grab().toImage();
    shot.save(renders + QStringLiteral("/PeltoPDFViewer.png"));
    // Every toolbar button shows its picture.
    int shown = 0;
    const QStringList blank = blankButtons(viewer, shot, QStringLiteral("#toolbarContainer .toolbarButton"), &shown);
    QVERIFY2(blank.isEmpty(), qPrintable(blank.join(QLatin1Char(' '))));
    QVERIFY2(shown >= 8, qPrintable(QString::number(shown)));
    viewer->close();
    QTRY_VERIFY(alive.isNull());
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(QFile::exists(secret));
}

// Each picture the packaged style sheet names loads in the page as a picture.
void TestPdfViewer::everyStylePictureLoads()
{
    const QString pdf = makePdf(data.filePath(QStringLiteral("pictures.pdf")), PageText);
    QPointer<PeltoPDFViewer> viewer = openViewer(pdf, QSize(700, 800));
    QVERIFY(waitForDocument(viewer));
    evaluate(viewer->page(), QStringLiteral(
        "window.peltoPictures = 'pending';"
        "(function () { const r = new XMLHttpRequest(); r.open('GET', 'viewer.css');"
        "  r.onerror = () => { window.peltoPictures = 'no style sheet'; };"
        "  r.onload = async () => {"
        "    const names = [...new Set([...r.responseText.matchAll(/url\\(\\s*[\"']?(images\\/[^\"')]+)/g)]"
        "                                .map(m => m[1]))];"
        "    const failed = [];"
        "    for (const name of names) {"
        "      const ok = await new Promise(done => { const picture = new Image();"
        "        picture.onload = () => done(picture.naturalWidth > 0); picture.onerror = () => done(false);"
        "        picture.src = name; });"
        "      if (!ok) failed.push(name);"
        "    }"
        "    window.peltoPictures = { count: names.length, failed: failed };"
        "  };"
        "  r.send(); })();"));
    QVariant result;
    QVERIFY(QTest::qWaitFor([&] {
        result = evaluate(viewer->page(), QStringLiteral("window.peltoPictures"));
        return result.toString() != QLatin1String("pending");
    }, 20000));
    const QVariantMap pictures = result.toMap();
    QVERIFY2(pictures.value(QStringLiteral("count")).toInt() >= 40, qPrintable(result.toString()));
    const QStringList failed = pictures.value(QStringLiteral("failed")).toStringList();
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char(' '))));
    viewer->close();
    QTRY_VERIFY(viewer.isNull());
}

// Wide enough for the whole toolbar, with the sidebar and the tools menu
// open: every button there shows its picture.
void TestPdfViewer::menusShowPictures()
{
    const QString pdf = makePdf(data.filePath(QStringLiteral("menus.pdf")), PageText);
    QPointer<PeltoPDFViewer> viewer = openViewer(pdf, QSize(1000, 800));
    QVERIFY(waitForDocument(viewer));
    evaluate(viewer->page(), QStringLiteral("document.getElementById('sidebarToggle').click();"
                                            "document.getElementById('secondaryToolbarToggle').click();"));
    QTRY_COMPARE(evaluate(viewer->page(), QStringLiteral(
                     "document.getElementById('outerContainer').classList.contains('sidebarOpen') && "
                     "!document.getElementById('secondaryToolbar').classList.contains('hidden')")).toBool(),
                 true);
    // The opened menus paint their pictures a moment later, later still on a
    // busy machine: grabbed again until every button shows one, or the bound.
    QImage shot;
    QTest::qWaitFor([&] {
        shot = viewer->grab().toImage();
        int count = 0;
        return blankButtons(viewer, shot, QStringLiteral(".toolbarButton"), &count).isEmpty()
            && blankButtons(viewer, shot, QStringLiteral("#secondaryToolbar .secondaryToolbarButton"), &count)
                   .isEmpty();
    }, 30000);
    const QString renders = qEnvironmentVariable("PELTO_BUILD_DIR") + QStringLiteral("/renders/1x");
    QDir().mkpath(renders);
    shot.save(renders + QStringLiteral("/PeltoPDFViewer-menus.png"));
    int shown = 0;
    QStringList blank = blankButtons(viewer, shot, QStringLiteral(".toolbarButton"), &shown);
    QVERIFY2(blank.isEmpty(), qPrintable(blank.join(QLatin1Char(' '))));
    QVERIFY2(shown >= 15, qPrintable(QString::number(shown)));
    blank = blankButtons(viewer, shot, QStringLiteral("#secondaryToolbar .secondaryToolbarButton"), &shown);
    QVERIFY2(blank.isEmpty(), qPrintable(blank.join(QLatin1Char(' '))));
    QVERIFY2(shown >= 14, qPrintable(QString::number(shown)));
    viewer->close();
    QTRY_VERIFY(viewer.isNull());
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

// Kept out of line so that two calls from one place run in the same frame,
// where a late answer written into a gone call would land in the next one.
Q_NEVER_INLINE QVariant TestPdfViewer::evaluateOnce(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    return evaluate(page, script, timeoutMs);
}

// A busy machine can answer a script after the wait for it gave up; that
// answer must reach nothing, not the next call's result.
void TestPdfViewer::lateAnswerReachesNoLaterCall()
{
    QWebEnginePage page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.setHtml(QStringLiteral("<p>late</p>"));
    QVERIFY(loaded.wait(30000));

    // The page stays busy for 1 s, long past this wait, then answers.
    QCOMPARE(evaluateOnce(&page, QStringLiteral("(function () { const t = Date.now();"
                                                "  while (Date.now() - t < 1000) {} return 'late'; })()"),
                          50)
                 .toString(),
             QStringLiteral("timeout"));
    // This call's wait spans the late answer.
    QCOMPARE(evaluateOnce(&page, QStringLiteral("'own'"), 30000).toString(), QStringLiteral("own"));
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
